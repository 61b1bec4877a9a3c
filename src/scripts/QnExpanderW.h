#pragma once

#include <string>

#include "scripts/QnExpanderPack.h"

// The expander over Unicode code points: every character is one unit, so positions, lengths
// and ranges count characters whatever their UTF-8 length.
class QnExpanderW : public QnExpanderPack<char32_t, std::u32string> {};

extern template class QnExpander<char32_t, std::u32string>;
extern template class QnExpanderPack<char32_t, std::u32string>;
