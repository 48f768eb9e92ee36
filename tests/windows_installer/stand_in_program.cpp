// Stands in for the program in the installer's tests: it records where it runs from and the
// arguments it was started with as one JSON line appended to the file named by
// TANDEMO_STAND_IN_RECORD, and ends.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1)
    return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

int main() {
  wchar_t record[MAX_PATH];
  if (GetEnvironmentVariableW(L"TANDEMO_STAND_IN_RECORD", record, MAX_PATH) == 0)
    return 2;
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);

  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string line = "{\"path\": " + json_string(to_utf8(module)) + ", \"args\": [";
  for (int i = 1; i < count; ++i) {
    if (i > 1)
      line += ", ";
    line += json_string(to_utf8(argv[i]));
  }
  line += "]}\n";
  LocalFree(argv);

  FILE* out = _wfopen(record, L"ab");
  if (out == nullptr)
    return 3;
  std::fwrite(line.data(), 1, line.size(), out);
  return std::fclose(out) == 0 ? 0 : 3;
}
