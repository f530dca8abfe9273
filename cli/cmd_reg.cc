// qv reg ...: the profile's registry on the console — importing and
// exporting .reg files, reading and writing single values.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/fileio.h"
#include "platform/registry.h"

namespace qv::cli {
namespace {

int RunReg(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunGet(const std::vector<std::string>& args);
int RunSet(const std::vector<std::string>& args);
int RunDelete(const std::vector<std::string>& args);

// This text is appended, by string-literal joining, to the help of export, get, set and delete,
// the four commands that take KEY.
#define QV_REG_KEY_HELP                                                      \
  "KEY is a full key name, \"HKEY_CURRENT_USER\\Identities\" or the short\n" \
  "\"HKCU\\Identities\" (HKEY_LOCAL_MACHINE / HKLM likewise); quote it for\n"  \
  "the shell. Names compare without regard to case.\n"

// RunReg only prints usage. With no argument it names the commands; otherwise it calls the first
// argument unknown.
const Command kReg = {
    "reg", "the profile's registry (import, export, get, set, delete, repair)",
    "Usage: qv reg import FILE\n"
    "       qv reg export [KEY] [--out FILE]\n"
    "       qv reg get [--expand] KEY [VALUE]\n"
    "       qv reg set KEY VALUE TYPE DATA...\n"
    "       qv reg delete KEY [VALUE]\n"
    "       qv reg repair [HKCU|HKLM]\n"
    "\n"
    "The registry of the profile ($QUORVALE_HOME, default ~/.quorvale) keeps\n"
    "HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in HKCU.reg and HKLM.reg, files\n"
    "in the format of regedit's exports. See 'qv reg COMMAND --help'.\n",
    RunReg};
QV_COMMAND(kReg.name, kReg.summary, kReg.help, kReg.run);

const Command kImport = {
    "reg import", "import a .reg file into the profile's registry",
    "Usage: qv reg import FILE\n"
    "\n"
    "Reads FILE as regedit writes it - \"Windows Registry Editor Version 5.00\"\n"
    "(UTF-16 with byte-order mark, or UTF-8) or \"REGEDIT4\" (ANSI code page\n"
    "1251) - and applies it: [KEY] creates the key and writes its values,\n"
    "[-KEY] deletes the key with all below it, \"name\"=- deletes a value.\n"
    "HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are kept (HKEY_CLASSES_ROOT goes to\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes); other hives are skipped. Each hive\n"
    "is changed in one atomic write.\n"
    "\n"
    "Prints how many keys and values were imported. Every line that could not\n"
    "be read is skipped and printed on stderr as \"FILE: line N: why\"; the rest\n"
    "of the file is imported. Exit status 1 when FILE cannot be read or is no\n"
    "registry file at all (or the registry cannot be written), else 0.\n",
    RunImport};
QV_COMMAND(kImport.name, kImport.summary, kImport.help, kImport.run);

const Command kExport = {
    "reg export", "print or write a key of the registry as a .reg file",
    "Usage: qv reg export [KEY] [--out FILE]\n"
    "\n"
    "Exports KEY and everything below it (without KEY: both hives) in the form\n"
    "of regedit's \"Windows Registry Editor Version 5.00\" files. On stdout the\n"
    "text is UTF-8 with LF line ends, for reading; with --out FILE the real\n"
    "file is written, UTF-16LE with byte-order mark and CR LF line ends, which\n"
    "regedit and 'qv reg import' read.\n"
    "\n" QV_REG_KEY_HELP,
    RunExport};
QV_COMMAND(kExport.name, kExport.summary, kExport.help, kExport.run);

const Command kGet = {
    "reg get", "print a value or a key of the registry",
    "Usage: qv reg get [--expand] KEY [VALUE]\n"
    "\n"
    "With VALUE (\"@\" for the key's default value) prints its data: text as\n"
    "it is (REG_EXPAND_SZ with %NAME% replaced from the environment when\n"
    "--expand is given), REG_DWORD in decimal, REG_MULTI_SZ one string a line,\n"
    "other types as hex bytes. Without VALUE prints the key's values in .reg\n"
    "form and the names of its subkeys. Exit status 1 when the key or value\n"
    "does not exist.\n"
    "\n" QV_REG_KEY_HELP,
    RunGet};
QV_COMMAND(kGet.name, kGet.summary, kGet.help, kGet.run);

const Command kSet = {
    "reg set", "write a value into the registry",
    "Usage: qv reg set KEY VALUE TYPE DATA...\n"
    "\n"
    "Writes VALUE (\"@\" for the default value) into KEY, creating the key and\n"
    "the keys above it when missing. TYPE and DATA:\n"
    "  sz TEXT, expand_sz TEXT   text (REG_SZ, REG_EXPAND_SZ)\n"
    "  dword N                   a number, decimal or 0x hexadecimal (REG_DWORD)\n"
    "  multi_sz TEXT...          one string per argument (REG_MULTI_SZ)\n"
    "  binary HEX                bytes as \"01,ff,20\" or \"01ff20\" (REG_BINARY)\n"
    "The REG_ prefix and upper case are accepted (REG_SZ).\n"
    "\n" QV_REG_KEY_HELP,
    RunSet};
QV_COMMAND(kSet.name, kSet.summary, kSet.help, kSet.run);

const Command kDelete = {
    "reg delete", "delete a value or a key with all below it",
    "Usage: qv reg delete KEY [VALUE]\n"
    "\n"
    "Deletes VALUE (\"@\" for the default value) of KEY, or without VALUE the\n"
    "key with all its subkeys. Exit status 1 when it does not exist.\n"
    "\n" QV_REG_KEY_HELP,
    RunDelete};
QV_COMMAND(kDelete.name, kDelete.summary, kDelete.help, kDelete.run);

// Arguments are UTF-8; the registry's narrow names are ANSI.
std::string Ansi(const std::string& utf8) { return Utf16ToAnsi(Utf8ToUtf16(utf8)); }
// Both directions go through UTF-16: ANSI names read from the registry become UTF-8 for the
// terminal.
std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUtf16(ansi)); }

// "@" stands for the key's default value, which has the empty name. A value literally named "@"
// therefore cannot be named from the command line.
std::string ValueName(const std::string& arg) { return arg == "@" ? std::string() : Ansi(arg); }

// Opens KEY with `access`; prints why not.
bool OpenKey(const Command& c, const std::string& text, uint32_t access, RegKey* key) {
  RegHive hive;
  std::string path;
  // The hive is taken from the KEY text converted to ANSI. A KEY outside the two kept hives is
  // reported as a usage error here, and the caller then returns 1.
  if (Failed(ParseRegKeyName(Ansi(text), &hive, &path))) {
    Usage(c, "'" + text + "' names no hive kept here (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE)");
    return false;
  }
  // A missing key is told apart from a registry that cannot be read or written. In both cases the
  // message is printed here and false is returned.
  HRESULT hr = Registry::Default()->root(hive).open(path, access, key);
  if (hr == E_FILE_NOT_FOUND) {
    Fail("no such key: " + text);
  } else if (Failed(hr)) {
    Fail("cannot open " + text + " (the registry in " + Registry::Default()->directory() +
         " cannot be read or written)");
  }
  return Succeeded(hr);
}

// Bytes print as two lower-case hex digits with a comma before each but the first: 01 FF 20 gives
// "01,ff,20", the form that ParseHex reads back. b holds the comma, the two digits and the NUL.
std::string HexList(std::string_view bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? ",%02x" : "%02x", static_cast<uint8_t>(bytes[i]));
    out += b;
  }
  return out;
}

int RunReg(const std::vector<std::string>& args) {
  if (args.empty())
    return Usage(kReg, "a command is needed: import, export, get, set, delete or repair");
  return Usage(kReg, "unknown command '" + args[0] + "'");
}

int RunImport(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(kImport, "one FILE is needed");
  std::string bytes;
  if (Failed(ReadWholeFile(args[0], &bytes))) return Fail("cannot read " + args[0]);
  RegImportResult result;
  HRESULT hr = Registry::Default()->importText(bytes, &result);
  for (const auto& d : result.diagnostics) {
    if (d.line > 0) {
      std::fprintf(stderr, "%s: line %d: %s\n", args[0].c_str(), d.line, d.message.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", args[0].c_str(), d.message.c_str());
    }
  }
  if (Failed(hr)) return Fail("nothing imported from " + args[0]);
  // The counts come from the import result, followed by how many lines were skipped when there
  // were any.
  std::printf("Imported %d keys and %d values from %s", result.keys, result.values,
              args[0].c_str());
  if (!result.diagnostics.empty())
    std::printf(" (%zu lines skipped, see above)", result.diagnostics.size());
  std::printf(".\n");
  return 0;
}

int RunExport(const std::vector<std::string>& args) {
  std::string keyName, out;
  // Arguments may come in any order. "--out" takes the next argument as FILE, and the first
  // argument not starting with "--" is KEY. A second KEY, any other option, or a trailing "--out"
  // without FILE is a usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (keyName.empty() && args[i].rfind("--", 0) != 0) {
      keyName = args[i];
    } else {
      return Usage(kExport, "unexpected argument '" + args[i] + "'");
    }
  }
  auto reg = Registry::Default();
  std::u16string text;
  if (keyName.empty()) {
    // Both hives in one file: the sections of the second follow the first's.
    std::u16string second;
    if (Failed(reg->exportText(reg->root(RegHive::kCurrentUser), &text)) ||
        Failed(reg->exportText(reg->root(RegHive::kLocalMachine), &second)))
      return Fail("cannot read the registry in " + reg->directory());
    text.resize(text.size() - 2);  // its closing blank line
    // second.find(u"\r\n") + 2 starts the second export after its first line, so the joined text
    // keeps a single header line and the second hive's sections follow the first's directly.
    text += second.substr(second.find(u"\r\n") + 2);
  } else {
    RegKey key;
    if (!OpenKey(kExport, keyName, KEY_READ, &key)) return 1;
    if (Failed(reg->exportText(key, &text))) return Fail("cannot export " + keyName);
  }
  // Without --out, the text goes to stdout as UTF-8 with LF line ends. With --out, the UTF-16 form
  // is written atomically to FILE.
  if (out.empty()) {
    std::string utf8 = EncodeRegFileUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
  }
  if (Failed(WriteFileAtomic(out, EncodeRegFileUtf16(text)))) return Fail("cannot write " + out);
  return 0;
}

int RunGet(const std::vector<std::string>& args) {
  bool expand = false;
  std::vector<std::string> rest;
  // --expand is taken from any position; every other argument is positional.
  for (const auto& a : args) {
    if (a == "--expand") {
      expand = true;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty() || rest.size() > 2) return Usage(kGet, "KEY and at most one VALUE are needed");
  RegKey key;
  if (!OpenKey(kGet, rest[0], KEY_READ, &key)) return 1;
  // With KEY alone, the values are shown in .reg form by building a one-section file and
  // formatting it. The subkey names follow.
  if (rest.size() == 1) {
    RegFileKey section;
    section.path = AnsiToUtf16(key.name());
    std::string name, data;
    uint32_t type = 0;
    for (uint32_t i = 0; Succeeded(key.enumValue(i, &name, &type, &data)); ++i)
      section.values.push_back(RegFileValue{AnsiToUtf16(name), false, type, data, 0});
    std::u16string text = FormatRegFile({section});
    // Without the header line and the blank lines around the section.
    std::string utf8 = EncodeRegFileUtf8(text.substr(text.find(u"\r\n") + 4));
    // size() - 1 leaves out the last byte of the encoded text, the LF of the closing blank line.
    std::fwrite(utf8.data(), 1, utf8.size() - 1, stdout);
    // The label "subkeys:" is eight characters long, so the following names are indented by eight
    // blanks to stand under the first one.
    for (uint32_t i = 0; Succeeded(key.enumKey(i, &name)); ++i)
      std::printf("%s %s\n", i ? "        " : "subkeys:", Utf8(name).c_str());
    return 0;
  }
  std::string name = ValueName(rest[1]), data;
  uint32_t type = 0;
  if (Failed(key.queryValue(name, &type, &data)))
    return Fail("no value '" + rest[1] + "' in " + rest[0]);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text;
    // With --expand, the string is read expanded in ANSI and converted to UTF-8. Without it, the
    // raw data is decoded as UTF-16 and cut at the first NUL, so the stored terminator is not
    // printed.
    if (expand) {
      key.queryExpandedString(name, &text);
      text = Utf8(text);
    } else {
      std::u16string t = BytesToUtf16(data);
      text = Utf16ToUtf8(t.substr(0, t.find(u'\0')));
    }
    std::printf("%s\n", text.c_str());
  } else if (type == REG_DWORD && data.size() == 4) {
    uint32_t v = 0;
    key.queryDword(name, &v);
    std::printf("%u\n", v);
  } else if (type == REG_MULTI_SZ) {
    std::vector<std::string> list;
    key.queryMultiString(name, &list);
    for (const auto& s : list) std::printf("%s\n", Utf8(s).c_str());
  } else {
    // REG_BINARY and every other type print as the same comma list that "reg set ... binary"
    // accepts.
    std::printf("%s\n", HexList(data).c_str());
  }
  return 0;
}

// Reads "01,ff,20" or "01ff20".
bool ParseHex(const std::string& text, std::string* out) {
  // Commas and blanks are removed first, so "01,ff,20", "01 ff 20" and "01ff20" read alike. An odd
  // digit count or a non-hex digit fails, and the isxdigit check keeps stoi from throwing. Each
  // pair, such as "ff", becomes one byte, 0xFF.
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ') digits.push_back(c);
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(digits[i])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return false;
    out->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

int RunSet(const std::vector<std::string>& args) {
  if (args.size() < 4) return Usage(kSet, "KEY VALUE TYPE DATA are needed");
  std::string type;
  // TYPE is lower-cased and its REG_ prefix dropped, so "REG_SZ", "Sz" and "sz" are the same.
  for (char c : args[2]) type.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (type.rfind("reg_", 0) == 0) type.erase(0, 4);
  std::string data;
  uint32_t regType = 0;
  // Each string gets its terminating NUL, and multi_sz then adds one more after the last. So the
  // arguments "a" "b" are stored in UTF-16 as a, NUL, b, NUL, NUL.
  auto text = [](const std::string& s) {  // UTF-8 straight into UTF-16, nothing lost
    std::u16string t = Utf8ToUtf16(s);
    t.push_back(u'\0');
    return t;
  };
  // sz, expand_sz, dword and binary need exactly one DATA argument; multi_sz takes one or more.
  if ((type == "sz" || type == "expand_sz") && args.size() == 4) {
    regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    data = Utf16ToBytes(text(args[3]));
  } else if (type == "dword" && args.size() == 4) {
    char* end = nullptr;
    // Base 0 reads a "0x" prefix as hexadecimal and a plain number as decimal. A leading 0 makes
    // strtoull read octal, so "010" is 8.
    unsigned long long v = std::strtoull(args[3].c_str(), &end, 0);
    // Rejected: empty text, anything after the number, a leading '-' (which strtoull would wrap to
    // a large value), and values above 32 bits.
    if (args[3].empty() || *end || args[3][0] == '-' || v > 0xFFFFFFFFull)
      return Usage(kSet, "'" + args[3] + "' is no 32-bit number");
    regType = REG_DWORD;
    // The value is stored low byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  } else if (type == "multi_sz") {
    regType = REG_MULTI_SZ;
    std::u16string all;
    for (size_t i = 3; i < args.size(); ++i) all += text(args[i]);
    all.push_back(u'\0');
    data = Utf16ToBytes(all);
  } else if (type == "binary" && args.size() == 4) {
    regType = REG_BINARY;
    if (!ParseHex(args[3], &data)) return Usage(kSet, "'" + args[3] + "' is no list of hex bytes");
  } else {
    return Usage(kSet, "TYPE must be sz, expand_sz, dword, multi_sz or binary, with its DATA");
  }
  RegKey key;
  // The key is opened only after TYPE and DATA have been checked, so a usage error leaves the
  // registry unchanged.
  if (!OpenKey(kSet, args[0], KEY_ALL_ACCESS, &key)) return 1;
  if (Failed(key.setValue(ValueName(args[1]), regType, data)))
    return Fail("cannot write the registry in " + Registry::Default()->directory());
  return 0;
}

int RunDelete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage(kDelete, "KEY and at most one VALUE are needed");
  RegKey key;
  // The key is opened without KEY_CREATE_SUB_KEY, and a missing key ends the command through
  // OpenKey's "no such key" message.
  if (!OpenKey(kDelete, args[0], KEY_ALL_ACCESS & ~KEY_CREATE_SUB_KEY, &key)) return 1;
  HRESULT hr;
  if (args.size() == 2) {
    hr = key.deleteValue(ValueName(args[1]));
    // A missing value gets its own message; other failures fall through to the general write error
    // below.
    if (hr == E_FILE_NOT_FOUND) return Fail("no value '" + args[1] + "' in " + args[0]);
  } else {
    RegHive hive;
    std::string path;
    // OpenKey has already parsed the same KEY, so this second parse only recovers the hive and
    // path for deleting from the hive's root. An empty path is the hive itself and is refused.
    ParseRegKeyName(Ansi(args[0]), &hive, &path);
    if (path.empty()) return Fail("a hive's root cannot be deleted");
    hr = Registry::Default()->root(hive).deleteTree(path);  // one write
  }
  if (Failed(hr)) return Fail("cannot write the registry in " + Registry::Default()->directory());
  return 0;
}

}  // namespace
}  // namespace qv::cli
