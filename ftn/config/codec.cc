#include "ftn/config/codec.h"

#include <cstdio>
#include <cstdlib>

#include "ftn/config/hex_id.h"

namespace qv::ftn {

void Codec::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.number("TYPE", type);
  v.text("PATHNAMECO", compressor);
  v.text("ARGSCO", compressorArgs);
  v.text("PATHNAMEDE", decompressor);
  v.text("ARGSDE", decompressorArgs);
  v.number("NOTCHANGED", notChanged);
  v.magic("FIRSTBYTES", magic);
}

bool Codec::canCompress() const { return !compressor.empty() && !compressorArgs.empty(); }

bool Codec::canDecompress() const {
  return !decompressor.empty() && !decompressorArgs.empty() && AnyMagicCompared(magic);
}

bool Codec::matches(std::string_view firstBytes) const {
  for (size_t i = 0; i < kMagicLength; ++i) {
    if (!magic[i].compared()) continue;
    if (i >= firstBytes.size() || static_cast<uint8_t>(firstBytes[i]) != magic[i].value)
      return false;
  }
  return true;
}

std::string MagicToBytes(const Magic& m) {
  std::string out;
  for (const MagicByte& b : m) {
    out += static_cast<char>(b.value);
    out += static_cast<char>(b.flags);
  }
  return out;
}

bool MagicFromBytes(std::string_view bytes, Magic* m) {
  if (bytes.size() != 2 * kMagicLength) return false;
  for (size_t i = 0; i < kMagicLength; ++i) {
    (*m)[i].value = static_cast<uint8_t>(bytes[2 * i]);
    (*m)[i].flags = static_cast<uint8_t>(bytes[2 * i + 1]);
  }
  return true;
}

bool AnyMagicCompared(const Magic& m) {
  for (const MagicByte& b : m)
    if (b.compared()) return true;
  return false;
}

// The programs are the archivers Debian has for each kind, found on PATH.
// Unpacking puts every file of the archive straight into "%p": unzip -j and
// arj e drop the archive's directories; unar -D makes no containing
// directory (it keeps directories stored inside an archive, which FTN
// archives do not have). rar, arc and sqz are not in Debian's main archive
// or not installed by default: their rows stay and are unusable until the
// user installs the program.
static const BuiltinCodec kBuiltins[kBuiltinCodecCount] = {
    {1, "PKZIP", "zip", "-j -m -r %f %p", "unzip", "-o -j %f -d %p", "50 4B"},
    {2, "RAR", "rar", "m -ep %f %p", "unar", "-f -D -o %p %f", "52 61 72 21 1A 07 00"},
    {3, "ARJ", "arj", "m -e -y %f %p", "arj", "e -y %f %p", "60 EA"},
    {4, "ARC-I", "arc", "m %f %p/*", "unar", "-f -D -o %p %f", "1A 08"},
    {5, "ARC-II", "arc", "m %f %p/*", "unar", "-f -D -o %p %f", "1A 09"},
    {6, "ARC-III", "arc", "m %f %p/*", "unar", "-f -D -o %p %f", "1A 0B"},
    {7, "SQEEZE", "sqz", "m %f %p", "sqz", "e %f %p", "48 4C 53 51 5A"},
};

const BuiltinCodec* BuiltinCodecs() { return kBuiltins; }

std::unique_ptr<Codec> MakeBuiltinCodec(uint32_t type) {
  if (type < 1 || type > kBuiltinCodecCount) return nullptr;
  const BuiltinCodec& row = kBuiltins[type - 1];
  auto c = std::make_unique<Codec>();
  c->name = row.name;
  c->type = row.type;
  c->compressor = row.compressor;
  c->compressorArgs = row.compressorArgs;
  c->decompressor = row.decompressor;
  c->decompressorArgs = row.decompressorArgs;
  c->notChanged = 1;
  const char* p = row.magic;
  for (size_t i = 0; *p && i < kMagicLength; ++i) {
    char* end = nullptr;
    c->magic[i].value = static_cast<uint8_t>(std::strtoul(p, &end, 16));
    c->magic[i].flags = 1;
    p = end;
    while (*p == ' ') ++p;
  }
  c->assignNewId();
  return c;
}

std::string MagicFieldText(const MagicByte& b) {
  if (!b.compared()) return "";
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b.value);
  return buf;
}

MagicByte ReadMagicField(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  MagicByte b;
  if (text.empty()) return b;
  b.value = static_cast<uint8_t>(ParseHexLenient(text) & 0xFF);
  b.flags = 1;
  return b;
}

}  // namespace qv::ftn
