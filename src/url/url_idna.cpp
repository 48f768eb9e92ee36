#include "url/url_idna.h"

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "url/url_punycode.h"

namespace tandemo_helper::url_detail {
namespace {

const Error kInvalidDomain{"invalid domain name"};
const Error kInvalidDomainCharacter{"invalid domain character"};
constexpr size_t kMaxLabelLength = 63;

bool is_label_separator(char32_t c) {
  return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

bool contains(std::u32string_view text, char32_t c) {
  return text.find(c) != std::u32string_view::npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && label.substr(0, 4) == "xn--";
}

// The blocks of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo and so on, with
// their presentation forms and supplementary blocks): every code point of bidi class R, AL or AN
// lies in them.
bool may_be_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

struct Idn2Answer {
  int rc = IDN2_OK;
  std::string ascii;
};

Idn2Answer idn2_lookup(std::u32string_view label, int flags) {
  const std::string utf8 = code_points_to_utf8(label);
  uint8_t* output = nullptr;
  Idn2Answer answer;
  answer.rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), &output, flags);
  std::unique_ptr<uint8_t, void (*)(void*)> owner(output, idn2_free);
  if (answer.rc == IDN2_OK && output != nullptr) {
    answer.ascii = reinterpret_cast<const char*>(output);
  } else if (answer.rc == IDN2_OK) {
    answer.rc = IDN2_ENCODING_ERROR;
  }
  return answer;
}

// Stand-ins used while libidn2's transitional mode maps a label: each is a valid lower-case
// letter of bidi class L that nothing maps to and that composes with nothing, so it comes
// through mapping and normalisation unchanged and in place.
struct StandIn {
  char32_t original;
  char32_t stand_in;
};
constexpr StandIn kStandIns[] = {
    {U'-', 0x0138},    // hyphens would trip libidn2's hyphen rules (CheckHyphens is off)
    {0x00DF, 0x01AA},  // sharp s, which transitional processing would turn into "ss"
    {0x03C2, 0x0221},  // final sigma, which it would turn into a plain sigma
};

// libidn2 applies IDNA2008 on top of UTS #46: it refuses symbols and emoji that UTS #46 keeps
// (U+2603 SNOWMAN), code points with IDNA2008 CONTEXTO rules, and hyphens at the start, at the
// end or in the third and fourth place. Its transitional mode does the UTS #46 mapping and
// validity checks without the IDNA2008 layer, and differs from non-transitional processing only
// for four code points; two of those are hidden behind stand-ins here, the hyphen too, and
// labels with the other two (the joiners, which need the CONTEXTJ rules) are left refused. The
// transitional mode also skips the bidi rules, so it is only used when no label of the domain
// has a right-to-left code point.
Result<std::string> map_without_idna2008(std::u32string label) {
  if (contains(label, 0x200C) || contains(label, 0x200D))
    return kInvalidDomain;
  for (const StandIn& s : kStandIns) {
    if (contains(label, s.stand_in))
      return kInvalidDomain;
    std::replace(label.begin(), label.end(), s.original, s.stand_in);
  }
  const Idn2Answer answer = idn2_lookup(label, IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  if (answer.rc != IDN2_OK)
    return kInvalidDomain;
  std::string result;
  const std::vector<std::string_view> parts = split_on_dots(answer.ascii);
  for (size_t index = 0; index < parts.size(); ++index) {
    const std::string_view part = parts[index];
    if (index > 0)
      result += '.';
    std::u32string mapped;
    if (starts_with_ace_prefix(part)) {
      auto decoded = punycode_decode(part.substr(4));
      if (!decoded)
        return kInvalidDomain;
      mapped = std::move(*decoded);
    } else {
      mapped.assign(part.begin(), part.end());
    }
    for (const StandIn& s : kStandIns) {
      std::replace(mapped.begin(), mapped.end(), s.stand_in, s.original);
    }
    if (is_ascii(mapped)) {
      result += code_points_to_utf8(mapped);
    } else {
      auto encoded = punycode_encode(mapped);
      if (!encoded)
        return kInvalidDomain;
      result += "xn--" + *encoded;
    }
  }
  return result;
}

// UTS #46 processing of one label that has a non-ASCII code point.
Result<std::string> unicode_label_to_ascii(std::u32string_view label, bool bidi_domain) {
  const Idn2Answer answer = idn2_lookup(label, IDN2_NONTRANSITIONAL);
  if (answer.rc == IDN2_OK)
    return answer.ascii;
  const bool stricter_than_uts46 = answer.rc == IDN2_DISALLOWED || answer.rc == IDN2_CONTEXTO ||
                                   answer.rc == IDN2_CONTEXTO_NO_RULE ||
                                   answer.rc == IDN2_2HYPHEN || answer.rc == IDN2_HYPHEN_STARTEND;
  if (!stricter_than_uts46 || bidi_domain)
    return kInvalidDomain;
  return map_without_idna2008(std::u32string(label));
}

// An A-label must decode to a label that UTS #46 would itself encode back to exactly this
// A-label: the decoded form has to be valid (not merely mappable) and must not be pure ASCII.
Result<void> check_a_label(std::string_view label, bool bidi_domain) {
  // libidn2 never produces a label longer than DNS allows, so a longer one could not match;
  // refusing it before decoding also keeps Punycode's quadratic decoding off long input.
  if (label.size() > kMaxLabelLength) {
    return kInvalidDomain;
  }
  const auto decoded = punycode_decode(label.substr(4));
  if (!decoded || decoded->empty() || is_ascii(*decoded))
    return kInvalidDomain;
  if (std::any_of(decoded->begin(), decoded->end(), is_label_separator))
    return kInvalidDomain;
  auto encoded = unicode_label_to_ascii(*decoded, bidi_domain);
  if (!encoded || *encoded != label)
    return kInvalidDomain;
  return {};
}

Result<std::string> label_to_ascii(std::u32string_view label, bool bidi_domain) {
  std::string ascii;
  if (is_ascii(label)) {
    ascii = ascii_lower(code_points_to_utf8(label));
  } else {
    auto mapped = unicode_label_to_ascii(label, bidi_domain);
    if (!mapped)
      return mapped.error();
    ascii = std::move(*mapped);
  }
  // Mapping may yield more than one label ("⒈" is "1.") and may yield an A-label (full-width
  // "ｘｎ--"), which has to be checked like one that was typed.
  for (std::string_view part : split_on_dots(ascii)) {
    if (starts_with_ace_prefix(part)) {
      auto checked = check_a_label(part, bidi_domain);
      if (!checked)
        return checked.error();
    }
  }
  return ascii;
}

}  // namespace

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos)
      return parts;
    start = dot + 1;
  }
}

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case U'\t':
    case U'\n':
    case U'\r':
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (!utf8_is_valid(domain))
    return kInvalidDomain;
  const std::u32string code_points = utf8_to_code_points(domain);
  std::string result;
  if (is_ascii(code_points)) {
    // An all-ASCII domain is only lower-cased, even where a label looks like an invalid
    // A-label; browsers resolve such names as they are.
    result = ascii_lower(domain);
  } else {
    // Mapping never removes or introduces an ASCII code point other than by lower-casing, so
    // a forbidden one in the input would be in the result too; rejecting it first also keeps
    // NUL away from libidn2's C strings.
    if (std::any_of(code_points.begin(), code_points.end(),
                    [](char32_t c) { return c < 0x80 && is_forbidden_domain_code_point(c); })) {
      return kInvalidDomainCharacter;
    }
    const bool bidi_domain =
        std::any_of(code_points.begin(), code_points.end(), may_be_right_to_left);
    for (size_t start = 0;;) {
      size_t end = start;
      while (end < code_points.size() && !is_label_separator(code_points[end]))
        ++end;
      auto label =
          label_to_ascii(std::u32string_view(code_points).substr(start, end - start), bidi_domain);
      if (!label)
        return label.error();
      result += *label;
      if (end == code_points.size())
        break;
      result += '.';
      start = end + 1;
    }
  }
  if (result.empty())
    return kInvalidDomain;
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return kInvalidDomainCharacter;
    }
  }
  return result;
}

}  // namespace tandemo_helper::url_detail
