#pragma once

#include <string>
#include <string_view>

namespace sqlite {

// `name` as an SQL identifier: in double quotes, with each double quote doubled, so any
// table or column name (a keyword, one with spaces or quotes) reads as that name. Values
// are never spliced into SQL: bind them (Statement::bindText, ...).
std::string quoteIdentifier(std::string_view name);

}  // namespace sqlite
