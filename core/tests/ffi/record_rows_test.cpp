// The table of interface types against the records themselves: every row
// names all fields of its record, in declaration order. A field added to a
// record but not to its row would silently not cross the interface, and two
// swapped names would swap the values on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/pfr.hpp>
#include <tuple>
#include <utility>
#include <vector>

#include "varnel_quillbank_core/codec_records.h"

namespace {

template <class T>
void expect_row_covers_record(const char* name) {
  const T value{};
  const auto tied = vq::ffi::codec::Record<T>::tie(value);
  constexpr std::size_t in_row = std::tuple_size_v<std::remove_const_t<decltype(tied)>>;
  constexpr std::size_t in_record = boost::pfr::tuple_size_v<T>;
  EXPECT_EQ(in_row, in_record) << name;
  std::vector<std::size_t> misplaced;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((static_cast<const void*>(&std::get<I>(tied)) == static_cast<const void*>(&boost::pfr::get<I>(value))
          ? void()
          : misplaced.push_back(I)),
     ...);
  }(std::make_index_sequence<std::min(in_row, in_record)>{});
  EXPECT_TRUE(misplaced.empty()) << name << ": the row's field " << misplaced.front()
                                 << " is not the record's field at that position";
}

TEST(RecordRows, EveryRowNamesEveryFieldInOrder) {
#define VQ_FFI_RECORD_ROW(Name, Type, fields) expect_row_covers_record<Type>(#Name);
#include "varnel_quillbank_core/records.def"
}

}  // namespace
