// The dialogue's texts, byte for byte: the header, the prompts and the three
// messages. The dialogue writes them one answer at a time; the helpers write
// the same bytes for a chunk of answers at hand at once (ahead.cpp).
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::string_view headerLine = "The program determines if the join of the segments is a segment";
inline constexpr std::string_view countPrompt = "Input the number of lines -> ";
inline constexpr std::string_view borderPromptStart = "Input left and right borders of the segment #";
inline constexpr std::string_view borderPromptEnd = " divided with a space -> ";
inline constexpr std::string_view formatMessage = "Invalid number format!";
inline constexpr std::string_view positiveMessage = "The number should be positive!";
inline constexpr std::string_view orderMessage = "The right border should be more than the left!";

// Every line ends in CR LF.
inline constexpr std::string_view lineEnd = "\r\n";
inline constexpr std::string_view formatLine = "Invalid number format!\r\n";
inline constexpr std::string_view orderLine = "The right border should be more than the left!\r\n";
static_assert(formatLine.substr(0, formatMessage.size()) == formatMessage && formatLine.ends_with(lineEnd));
static_assert(orderLine.substr(0, orderMessage.size()) == orderMessage && orderLine.ends_with(lineEnd));

// The border prompt for an index of digits decimal digits.
constexpr size_t borderPromptSize(size_t digits) { return borderPromptStart.size() + digits + borderPromptEnd.size(); }
