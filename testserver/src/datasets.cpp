// The named data sets a reset can load. Every set has the same sample
// accounts; "default" adds a small known tree, "demo" a fuller one for the
// demo, "empty" nothing.
#include "app.h"

#include "fixture/sample_accounts.h"

namespace qbts {

// Fills app.state directly, storing rows under their own ids. The builders that return an id let
// later calls nest folders, attach tags or share items. Run accounts() before any of them, because
// it sets the counter that new_id() draws from.
struct Datasets {
  App& app;

  void accounts() {
    using vq::testing::SignIn;
    for (const auto& a : vq::testing::accounts::all) {
      User u;
      u.id = a.id;
      u.email = a.email;
      u.name = a.name;
      u.password = a.password;
      // A sign-in kind not listed here falls through to None, so that account signs in without a
      // second factor.
      u.factor = a.sign_in == SignIn::OneTimeCode         ? SecondFactor::Totp
                 : a.sign_in == SignIn::OneTimeCodeLegacy ? SecondFactor::TotpLegacy
                 : a.sign_in == SignIn::PhoneApproval     ? SecondFactor::Approval
                                                          : SecondFactor::None;
      u.backup_code = a.backup_code;
      // Both TOTP kinds share one fixed secret; for other accounts the field stays as User
      // initialises it.
      if (u.factor == SecondFactor::Totp || u.factor == SecondFactor::TotpLegacy)
        u.totp_secret = vq::testing::kTotpSecret;
      app.state.users[u.id] = u;
    }
    // Done after the loop because the row must already exist: operator[] on a missing id would
    // create a blank user instead.
    app.state.users[vq::testing::accounts::anna.id].role = "admin";
    // Content ids start at 100, whatever the number of accounts, which is what the ids noted in
    // default_set() rest on.
    app.state.next_id = 100;
  }

  // A parent of 0 puts the folder at the top level. The row is stored before changed() is told its
  // id, and the event counts as the owner's doing.
  Id folder(Id owner, Id parent, const std::string& name, std::optional<std::string> color = {}) {
    Folder f;
    f.id = app.state.new_id();
    f.parent_id = parent;
    f.owner_id = owner;
    f.name = name;
    f.color = std::move(color);
    f.created = f.updated = now();
    app.state.folders[f.id] = f;
    app.changed("create", "folder", f.id, "quillbank-folder-created", "create_folder", owner);
    return f.id;
  }

  // Turns each entry of contents into one version, oldest first. The list must not be empty, since
  // back() is called on it below. A file uses one id for itself and one per version, so two
  // contents take three ids.
  Id file(Id owner, Id folder_id, const std::string& name, const std::string& mime,
          const std::vector<std::string>& contents) {
    File f;
    f.id = app.state.new_id();
    f.folder_id = folder_id;
    f.owner_id = owner;
    f.name = name;
    f.mime_type = mime;
    f.created = f.updated = now();
    std::int64_t nr = 1;
    for (const auto& c : contents) {
      Version v;
      v.id = app.state.new_id();
      v.file_id = f.id;
      v.version_nr = nr++;
      v.size = static_cast<std::int64_t>(c.size());
      v.checksum = sha256_hex(c);
      v.blob = app.new_blob(c);
      v.created_by = owner;
      v.created = f.created;
      f.versions.push_back(v);
    }
    // Only the newest version decides the dimensions. Content that png_size() does not recognise
    // leaves the file without width, height and thumbnail.
    if (auto dims = png_size(contents.back())) {
      f.width = dims->first;
      f.height = dims->second;
      // The thumbnail is a freshly drawn picture in fixed colours, not a reduced copy. It is 64
      // wide with the height in proportion: 320 x 200 gives 64 * 200 / 320 = 40. max() keeps a
      // width of 0 from dividing by zero.
      f.thumbnail = app.new_blob(make_png(64, 64 * dims->second / std::max(1, dims->first), 0x1F5AA6, 0xE0A526));
    }
    // Taken out first, because f is moved from on the next line while the id is still needed
    // twice.
    Id id = f.id;
    app.state.files[id] = std::move(f);
    app.changed("create", "file", id, "quillbank-uploaded", "upload", owner);
    return id;
  }

  // Unlike folder() and file(), this and the helpers below store their row without calling
  // changed(), so they report no event.
  Id tag(Id owner, const std::string& name, const std::string& color) {
    Tag t{app.state.new_id(), owner, name, color};
    app.state.tags[t.id] = t;
    return t.id;
  }

  void share(const std::string& type, Id item, Id by, Id with, const std::string& permission) {
    // The fields are filled by position, and the receiver comes before the giver, the reverse of
    // the parameter order. Both are Ids, so a swap would still compile.
    Share s{app.state.new_id(), type, item, with, by, permission, now()};
    app.state.shares[s.id] = s;
  }

  void comment(Id file_id, Id user, const std::string& body) {
    Comment c{app.state.new_id(), file_id, user, body, now()};
    app.state.comments[c.id] = c;
  }

  // Ids are fixed by creation order; the README lists them.
  void default_set() {
    Id docs = folder(1, 0, "Dokumente");        // 100
    // The two versions take 102 and 103, so the next folder gets 104. Adding a version or an item
    // here shifts every later id.
    file(1, docs, "Bericht.txt", "text/plain",  // 101 (versions 102, 103)
         {"Erster Entwurf\n", "Hallo Quillbank\n"});
    Id pics = folder(1, 0, "Bilder");                  // 104
    file(1, pics, "Sonnenuntergang.png", "image/png",  // 105 (version 106)
         {make_png(320, 200, 0xF28C28, 0x5B2A86)});
    file(1, 0, "Notizen.md", "text/markdown", {"# Notizen\n\n- Milch\n"});  // 107 (version 108)
    Id shared = folder(2, 0, "Gemeinsam");                                  // 109, Ben's
    file(2, shared, "Plan.txt", "text/plain", {"Plan von Ben\n"});          // 110 (version 111)
    // User 2 lets user 1 edit the folder, so the set holds an item that reaches user 1 only
    // through a share.
    share("folder", shared, 2, 1, "edit");                                  // 112
  }

  void demo_set() {
    const Id anna = vq::testing::accounts::anna.id, ben = vq::testing::accounts::ben.id;
    Id docs = folder(anna, 0, "Dokumente", "#1F5AA6");
    Id contracts = folder(anna, docs, "Verträge");
    Id minutes = folder(anna, docs, "Protokolle");
    // Third level of nesting: Dokumente, Protokolle, 2026.
    Id y2026 = folder(anna, minutes, "2026");
    Id report = file(anna, docs, "Bericht.txt", "text/plain",
                     {"Bericht, erster Entwurf\n", "Bericht, zweiter Entwurf\n",
                      "Bericht\n\nDer Umsatz stieg im dritten Quartal deutlich.\n"});
    file(anna, contracts, "Mietvertrag.pdf", "application/pdf",
         {"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"});
    file(anna, y2026, "Protokoll Januar.txt", "text/plain", {"Protokoll der Sitzung im Januar\n"});
    file(anna, y2026, "Protokoll Februar.txt", "text/plain", {"Protokoll der Sitzung im Februar\n"});
    Id pics = folder(anna, 0, "Bilder", "#E0A526");
    Id holiday = folder(anna, pics, "Urlaub");
    Id beach = file(anna, holiday, "Strand.png", "image/png", {make_png(640, 400, 0x2E86DE, 0xF6E58D)});
    // A portrait picture, whose thumbnail comes out taller than wide: 64 * 600 / 400 = 96.
    Id mountain = file(anna, holiday, "Berg.png", "image/png", {make_png(400, 600, 0x6AB04C, 0xDFE6E9)});
    file(anna, pics, "Sonnenuntergang.png", "image/png", {make_png(800, 450, 0xF28C28, 0x5B2A86)});
    Id tables = folder(anna, 0, "Tabellen");
    Id budget = file(anna, tables, "Budget 2026.csv", "text/csv",
                     {"Monat;Einnahmen;Ausgaben\nJanuar;3200;2900\nFebruar;3100;2700\n"});
    file(anna, 0, "Notizen.md", "text/markdown", {"# Notizen\n\n- Quillbank ausprobieren\n- Fotos sortieren\n"});
    // The explicit length of 10 keeps the zero bytes; without it the string would end after the
    // fourth byte. With the filler the content is 4106 bytes.
    file(anna, 0, "Musik-Demo.mp3", "audio/mpeg",
         {std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + std::string(4096, '\x55')});
    Id project = folder(anna, 0, "Projekt Quillbank");
    file(anna, project, "Aufgaben.txt", "text/plain", {"1. Server testen\n2. App bauen\n"});
    share("folder", project, anna, ben, "edit");
    Id bens = folder(ben, 0, "Gemeinsame Fotos");
    file(ben, bens, "Team.png", "image/png", {make_png(300, 300, 0xC0392B, 0xF5B7B1)});
    share("folder", bens, ben, anna, "view");
    Id old = file(anna, 0, "Alter Entwurf.txt", "text/plain", {"Nicht mehr gebraucht\n"});
    // Deleting only marks the row, which stays in the map. file() has already reported the
    // creation, so changed() hears of a create and then a delete, as with a file removed in use.
    app.state.files[old].deleted = true;
    app.state.files[old].deleted_at = now();
    app.changed("delete", "file", old, "quillbank-deleted", "delete", anna);

    Id important = tag(anna, "Wichtig", "#E53935");
    Id priv = tag(anna, "Privat", "#43A047");
    Id work = tag(anna, "Arbeit", "#1E88E5");
    // Each entry pairs a file id with a tag id, in that order. A file can carry several tags and a
    // tag can sit on several files, as report and work show.
    app.state.file_tags.insert({report, important});
    app.state.file_tags.insert({report, work});
    app.state.file_tags.insert({budget, work});
    app.state.file_tags.insert({beach, priv});
    app.state.file_tags.insert({mountain, priv});
    // The item type is part of the entry and tells whether the id belongs to a folder or a file.
    app.state.favorites.insert({anna, "folder", docs});
    app.state.favorites.insert({anna, "file", beach});
    comment(report, anna, "Bitte bis Freitag prüfen.");
    comment(report, ben, "Sieht gut aus, zwei Tippfehler auf Seite 2.");
    PublicLink l;
    l.id = app.state.new_id();
    l.item_type = "file";
    l.item_id = beach;
    l.created_by = anna;
    // A fixed token, so the link stays the same after each load of this set.
    l.token = "strandfoto2026";
    l.download_limit = 10;
    l.created = now();
    app.state.links[l.id] = l;
  }
};

bool load_dataset(App& app, const std::string& name) {
  Datasets d{app};
  // Checked before anything is written, so an unknown name returns false and leaves the state
  // untouched. "empty" passes and gets the accounts only. Nothing is cleared here; rows are added
  // to what the state already holds.
  if (name != "default" && name != "demo" && name != "empty") return false;
  d.accounts();
  if (name == "default") d.default_set();
  if (name == "demo") d.demo_set();
  return true;
}

}  // namespace qbts
