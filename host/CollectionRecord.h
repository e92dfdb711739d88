#pragma once
// What notara-collection reads back from a collection's folder: the numbers its files are named
// by, and the lines of ".sources", the record of the files its instruments were made from.

#include <cstdint>
#include <istream>
#include <map>
#include <string>

namespace notara::host {

// An instrument number as --first and the names of the collection's files give it: decimal,
// 1 to 1,000,000,000, nothing after it.
bool ParseCollectionNumber(const std::string& text, int32_t& value);

// The lines of a ".sources" record, "<number>\t<the rest>": the rest by number. A line without a
// tab or with no number before it is passed over; a later line of a number replaces an earlier one.
std::map<int32_t, std::string> ReadSourceRecordLines(std::istream& in);

} // namespace notara::host
