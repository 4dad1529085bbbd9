#pragma once
// Content whose size a record gives before it is fetched (a file's current
// version, an older version) is asked for with one byte more than that
// size: an answer longer than the record shows, and none is read beyond
// that byte. These checks run on the pool, around the fetch; they throw the
// core's error type, so the failure reads like any core call's.

#include <cstdint>

namespace vqkit {

// What to ask for to fetch content of the given size: one byte more.
std::int64_t mitEinemByteMehr(std::int64_t groesse);

// A size below zero is no size: throws a Decoding FfiError.
void pruefeGroesse(std::int64_t groesse);

// More bytes than the record gives are refused, never kept: throws a
// Decoding FfiError (an answer that arrived is no connection fault).
void pruefeNichtLaenger(std::int64_t erhalten, std::int64_t erwartet);

}  // namespace vqkit
