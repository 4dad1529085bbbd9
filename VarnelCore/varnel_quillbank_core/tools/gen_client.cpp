// Writes the C++ surface of FfiClient and the free functions from the
// interface description, so that names, argument order and types of the
// bindings follow the core's entry points exactly. Names become lower camel
// case (list_folder -> listFolder, folder_id -> folderId).
//
// Usage: varnelcore_gen_client <output folder>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "varnel_quillbank_core/describe.h"

namespace {

struct Arg {
  std::string name;
  std::string type;
};

struct Row {
  std::string name;
  std::string result;
  bool throws = false;
  std::string doc;
  std::vector<Arg> args;
};

std::string camel(const std::string& snake) {
  std::string out;
  bool up = false;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

// "file_id:I64;body:Str;" -> [{file_id, I64}, {body, Str}]
std::vector<Arg> parseArgs(const std::string& desc) {
  std::vector<Arg> out;
  std::size_t at = 0;
  while (at < desc.size()) {
    const auto colon = desc.find(':', at);
    const auto semi = desc.find(';', colon);
    out.push_back({desc.substr(at, colon - at), desc.substr(colon + 1, semi - colon - 1)});
    at = semi + 1;
  }
  return out;
}

// The description's type text in the bindings' own spelling.
std::string cppType(const std::string& t) {
  auto inner = [&](std::size_t prefix) { return cppType(t.substr(prefix, t.size() - prefix - 1)); };
  if (t == "I64") return "std::int64_t";
  if (t == "U64") return "std::uint64_t";
  if (t == "Bool") return "bool";
  if (t == "Str") return "std::string";
  if (t == "Void") return "void";
  if (t == "WsListener") return "std::shared_ptr<WsListener>";
  if (t.rfind("Opt<", 0) == 0) return "std::optional<" + inner(4) + ">";
  if (t.rfind("Vec<", 0) == 0) return "std::vector<" + inner(4) + ">";
  return t;
}

// A whole file's content, and a range of an older version (which the app
// asks for whole, bounded by the version's size), are handed to the caller
// in the core's own result buffer (ByteView, released through the core's
// free function), not copied into a byte vector: they can be as large as
// the file, and a copy would cost a second fresh block of that size.
bool handsOverView(const Row& r) {
  return (r.name == "download_file" || r.name == "download_version_range") && r.result == "Bytes";
}

std::string resultType(const Row& r) { return handsOverView(r) ? "ByteView" : cppType(r.result); }

std::string paramType(const std::string& t) {
  if (t == "I64" || t == "U64" || t == "Bool" || t == "WsListener") return cppType(t);
  return "const " + cppType(t) + "&";
}

// Every identifier of the type text qualified with iface::.
std::string ifaceType(const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    if (std::isalpha(static_cast<unsigned char>(t[i]))) {
      std::size_t j = i;
      while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
      out += "iface::" + t.substr(i, j - i);
      i = j;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::string signature(const Row& r, const std::string& qualifier) {
  std::string s = resultType(r) + " " + qualifier + camel(r.name) + "(";
  for (std::size_t i = 0; i < r.args.size(); ++i) {
    if (i) s += ", ";
    s += paramType(r.args[i].type) + " " + camel(r.args[i].name);
  }
  return s + ")";
}

std::string templateArgs(const Row& r) {
  const std::string result = handsOverView(r) ? "ByteView" : ifaceType(r.result);
  std::string s = result + ", " + (r.throws ? "true" : "false");
  for (const auto& a : r.args) s += ", " + ifaceType(a.type);
  return s;
}

std::string callArgs(const Row& r, const std::string& entry) {
  std::string s = "entryPoints()." + entry;
  for (const auto& a : r.args) s += ", " + camel(a.name);
  return s;
}

const char* kBanner = "// Generated from the core's interface description by varnelcore_gen_client; do not edit.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<Row> methods, funcs;
#define VQ_FFI_METHOD(name, result, error, doc, args) \
  methods.push_back({#name, #result, std::string(#error) == "FfiError", doc, parseArgs(VQ_FFI_ARGS_DESC(args) "")});
#define VQ_FFI_FUNC(name, result, doc, args) funcs.push_back({#name, #result, false, doc, parseArgs(VQ_FFI_ARGS_DESC(args) "")});
#include "varnel_quillbank_core/interface.def"

  std::ofstream protocol(dir + "/ffi_client_protocol.inc");
  std::ofstream overrides(dir + "/ffi_client_overrides.inc");
  std::ofstream impl(dir + "/ffi_client_impl.inc");
  std::ofstream funcDecl(dir + "/free_functions_decl.inc");
  std::ofstream funcImpl(dir + "/free_functions_impl.inc");
  for (auto* f : {&protocol, &overrides, &impl, &funcDecl, &funcImpl}) *f << kBanner;

  for (const auto& m : methods) {
    protocol << "  // " << m.doc << (m.throws ? " Throws FfiError." : "") << "\n";
    protocol << "  virtual " << signature(m, "") << " = 0;\n";
    overrides << "  " << signature(m, "") << " override;\n";
    impl << signature(m, "FfiClient::") << " {\n"
         << "  return invoke<" << templateArgs(m) << ">(" << callArgs(m, "method_" + m.name) << ");\n}\n\n";
  }
  for (const auto& f : funcs) {
    funcDecl << "// " << f.doc << "\n" << signature(f, "") << ";\n";
    funcImpl << signature(f, "") << " {\n"
             << "  return detail::invokeFunction<" << ifaceType(f.result);
    for (const auto& a : f.args) funcImpl << ", " << ifaceType(a.type);
    funcImpl << ">(" << callArgs(f, "func_" + f.name) << ");\n}\n\n";
  }
  for (auto* f : {&protocol, &overrides, &impl, &funcDecl, &funcImpl}) {
    f->flush();
    if (!*f) return 1;
  }
  return 0;
}
