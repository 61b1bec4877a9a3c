/*
 * Holds the one explicit instantiation that the header's extern template declarations rely on.
 */
#include "scripts/QnExpanderW.h"

template class QnExpander<char32_t, std::u32string>;
template class QnExpanderPack<char32_t, std::u32string>;
