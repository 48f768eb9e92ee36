/*
 * Turns the body of an update response into a checked ReleaseManifest or an error.
 * parse_release_manifest parses the text once, and a DuplicateFieldWatch follows the parser's
 * events on the way. Only when the watch has seen no repeated field does read_manifest walk the
 * finished JSON tree, with optional_string and read_entry reading its parts. Versions go through
 * SemVer, dates through check_rfc3339 and addresses through Url::parse, and the first problem met
 * ends the reading.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "base/json_text.h"
#include "url/url.h"

namespace tandemo_helper {
namespace {

using nlohmann::json;

// Tracks the keys of every object while parsing, so that a field given twice can be refused
// (the JSON library itself keeps the last one silently).
class DuplicateFieldWatch {
 public:
  bool on_event(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        // The new frame takes its name from the enclosing frame's last key, so parent_key() has to
        // run before the push. Containers inside an array get an empty name, because an array
        // frame never receives a key.
        frames_.push_back(Frame{parent_key(), {}, "", true});
        break;
      case json::parse_event_t::array_start:
        frames_.push_back(Frame{parent_key(), {}, "", false});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty())
          frames_.pop_back();
        break;
      case json::parse_event_t::key:
        on_key(parsed.get<std::string>());
        break;
      case json::parse_event_t::value:
        break;
    }
    // True tells the parser to keep the value; the watch only observes and filters nothing out.
    return true;
  }

  const std::optional<std::string>& first_duplicate() const { return duplicate_; }

 private:
  struct Frame {
    std::string key_in_parent;
    std::set<std::string> fields;
    std::string last_key;
    bool is_object;
  };

  std::string parent_key() const { return frames_.empty() ? "" : frames_.back().last_key; }

  // Only the manifest's own fields count; unknown keys are ignored, and so are repeats of them.
  std::optional<std::string> field_name(const std::string& key) const {
    // With one open frame the key belongs to the manifest object itself. "version" and "name" map
    // to the same field, so a body that has both is refused as a duplicate of `version`.
    if (frames_.size() == 1) {
      if (key == "version" || key == "name")
        return std::string("version");
      if (key == "notes" || key == "pub_date" || key == "platforms" || key == "url" ||
          key == "signature") {
        return key;
      }
    } else if (frames_.size() == 3 && frames_[1].is_object &&
               frames_[1].key_in_parent == "platforms" && frames_[2].is_object) {
      // The three open frames are the manifest, its `platforms` object and one entry, as in
      // {"platforms": {"x": {"url": "..."}}}. The platform keys themselves sit one level higher
      // and are not tracked.
      if (key == "url" || key == "signature")
        return key;
    }
    return std::nullopt;
  }

  void on_key(const std::string& key) {
    if (frames_.empty())
      return;
    Frame& frame = frames_.back();
    // Recorded for untracked keys too, since a container opened next reads it as its own name.
    frame.last_key = key;
    if (duplicate_)
      return;
    // insert() reports false when this object already had the field. The set belongs to the frame,
    // so two platforms may each have a `url`.
    if (auto field = field_name(key); field && !frame.fields.insert(*field).second) {
      duplicate_ = *field;
    }
  }

  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

Error invalid_type(const json& value, const char* expected) {
  return make_error("invalid type: " + describe_json_value(value) + ", expected " + expected);
}

// A missing key and an explicit null both give an empty optional, while a value that is not a
// string is an error. Callers therefore test twice: the Result first, then the optional inside it.
Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return std::optional<std::string>();
  if (!it->is_string())
    return invalid_type(*it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<ManifestEntry> read_entry(const json& value) {
  if (!value.is_object())
    return invalid_type(value, "struct PlatformEntry");
  ManifestEntry entry;
  for (const char* key : {"url", "signature"}) {
    auto text = optional_string(value, key);
    if (!text)
      return text.error();
    if (!*text)
      return make_error(std::string("missing field `") + key + "`");
    (key[0] == 'u' ? entry.url : entry.signature) = std::move(**text);
  }
  // Parsed only to refuse a bad address; the entry keeps the text as it was received.
  if (auto url = Url::parse(entry.url); !url)
    return url.error();
  return entry;
}

Result<ReleaseManifest> read_manifest(const json& value) {
  if (!value.is_object())
    return invalid_type(value, "struct RemoteRelease");
  ReleaseManifest manifest;

  // `name` is looked up only when `version` is absent. A null `version` does not fall back to it
  // and fails the string test below.
  const auto version_it = value.contains("version") ? value.find("version") : value.find("name");
  if (version_it == value.end())
    return make_error("missing field `version`");
  if (!version_it->is_string())
    return invalid_type(*version_it, "a string");
  auto version = SemVer::parse_lenient(version_it->get<std::string>());
  if (!version)
    return version.error();
  manifest.version = std::move(*version);

  auto notes = optional_string(value, "notes");
  if (!notes)
    return notes.error();
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(value, "pub_date");
  if (!pub_date)
    return pub_date.error();
  if (*pub_date) {
    if (auto ok = check_rfc3339(**pub_date); !ok) {
      return make_error("invalid value for `pub_date`: " + ok.error().message);
    }
    manifest.pub_date = std::move(*pub_date);
  }

  // A null `platforms` counts as absent and leads to the top-level fields. With a map present,
  // those fields are not even checked for their type.
  if (const auto platforms = value.find("platforms");
      platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return invalid_type(*platforms, "a map");
    std::map<std::string, ManifestEntry> entries;
    // One bad entry refuses the whole manifest, whichever platform it is for.
    for (const auto& [key, entry_value] : platforms->items()) {
      auto entry = read_entry(entry_value);
      if (!entry)
        return entry.error();
      entries[key] = std::move(*entry);
    }
    manifest.platforms = std::move(entries);
  } else {
    auto url = optional_string(value, "url");
    if (!url)
      return url.error();
    if (!*url)
      return make_error("the `url` field was not set on the updater response");
    if (auto parsed = Url::parse(**url); !parsed)
      return parsed.error();
    auto signature = optional_string(value, "signature");
    if (!signature)
      return signature.error();
    if (!*signature)
      return make_error("the `signature` field was not set on the updater response");
    manifest.url = std::move(*url);
    manifest.signature = std::move(*signature);
  }
  return manifest;
}

// Reads exactly `count` ASCII digits, with no sign or space allowed. On failure `out` may be unset
// or hold a partial number, so it must be used only after true.
bool parse_digits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size())
    return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Result<void> check_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // Each size test stands before the index it guards, and || stops at the first failure, so a
  // short text gives an error and is not read past its end.
  if (!parse_digits(text, 0, 4, year) || text.size() < 5 || text[4] != '-' ||
      !parse_digits(text, 5, 2, month) || text.size() < 8 || text[7] != '-' ||
      !parse_digits(text, 8, 2, day)) {
    return make_error("invalid format: expected a date as YYYY-MM-DD");
  }
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return make_error("invalid format: expected `T` between the date and the time");
  }
  if (!parse_digits(text, 11, 2, hour) || text.size() < 14 || text[13] != ':' ||
      !parse_digits(text, 14, 2, minute) || text.size() < 17 || text[16] != ':' ||
      !parse_digits(text, 17, 2, second)) {
    return make_error("invalid format: expected a time as HH:MM:SS");
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Has to come before the day test, which uses the month as an index into kDays.
  if (month < 1 || month > 12)
    return make_error("the month component is out of range");
  // 2024-02-29 passes with a limit of 28 + 1, while 2026-02-29 exceeds 28 and is refused.
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
    return make_error("the day component is out of range");
  }
  if (hour > 23)
    return make_error("the hour component is out of range");
  if (minute > 59)
    return make_error("the minute component is out of range");
  // 60 is allowed because RFC 3339 permits leap seconds.
  if (second > 60)
    return make_error("the second component is out of range");

  // Date, separator and time take 10 + 1 + 8 characters, and the digit reads above have shown that
  // they exist.
  size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    const size_t digits_start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
      ++pos;
    if (pos == digits_start)
      return make_error("invalid format: expected fraction digits");
  }
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int offset_hour, offset_minute;
    if (!parse_digits(text, pos + 1, 2, offset_hour) || pos + 3 >= text.size() ||
        text[pos + 3] != ':' || !parse_digits(text, pos + 4, 2, offset_minute)) {
      return make_error("invalid format: expected an offset as +HH:MM");
    }
    if (offset_hour > 23 || offset_minute > 59) {
      return make_error("the offset component is out of range");
    }
    // Sign, two digits, colon and two digits: "+02:00" is six characters.
    pos += 6;
  } else {
    return make_error("invalid format: expected `Z` or an offset");
  }
  if (pos != text.size())
    return make_error("invalid format: unexpected trailing characters");
  return {};
}

// Broken JSON makes the Result itself fail. Otherwise the Result succeeds and holds either the
// manifest or manifest_error, so callers must look at both levels.
Result<ManifestParseResult> parse_release_manifest(std::string_view body) {
  DuplicateFieldWatch watch;
  json value;
  try {
    value = json::parse(body, [&watch](int /*depth*/, json::parse_event_t event, json& parsed) {
      return watch.on_event(event, parsed);
    });
  } catch (const json::exception& error) {
    return make_error(std::string("error decoding response body: ") + error.what());
  }
  ManifestParseResult result;
  // Asked only after the whole body has parsed, so a syntax error behind a repeated field is still
  // reported as broken JSON.
  if (watch.first_duplicate()) {
    result.manifest_error = make_error("duplicate field `" + *watch.first_duplicate() + "`");
    return result;
  }
  auto manifest = read_manifest(value);
  if (manifest) {
    result.manifest = std::move(*manifest);
  } else {
    result.manifest_error = manifest.error();
  }
  return result;
}

}  // namespace tandemo_helper
