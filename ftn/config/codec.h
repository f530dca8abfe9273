// Codec: one external archiver the gateway unpacks received archives with
// (and could pack with), recognised by the first 12 bytes of an archive.
//
// Arguments are command-line tails in which "%f" stands for the archive file
// and "%p" for the directory whose files go in or come out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ftn/config/config_item.h"

namespace qv::ftn {

struct Codec : ConfigItem {
  // TYPE: 0 user-defined; 1 to 7 the built-in rows.
  uint32_t type = 0;
  std::string compressor;        // PATHNAMECO
  std::string compressorArgs;    // ARGSCO
  std::string decompressor;      // PATHNAMEDE
  std::string decompressorArgs;  // ARGSDE
  uint32_t notChanged = 0;       // NOTCHANGED: 1 on an unchanged built-in row
  Magic magic{};                 // FIRSTBYTES

  Codec() { name = "<New codec>"; }
  Collection collection() const override { return Collection::kCodecs; }
  void visitValues(ValueVisitor& v) override;

  bool isBuiltin() const { return type >= 1 && type <= 7; }
  // Compressor program and arguments are both set.
  bool canCompress() const;
  // Decompressor program and arguments are both set and at least one magic
  // position is compared.
  bool canDecompress() const;
  // True when the magic matches the first bytes of a file: every compared
  // position i < 12 must hold its value; a file shorter than a compared
  // position does not match.
  bool matches(std::string_view firstBytes) const;
};

// The 24 bytes of FIRSTBYTES: for each position the value, then the flags.
std::string MagicToBytes(const Magic& m);
// The magic of 24 stored bytes; false (and *m untouched) for another length.
bool MagicFromBytes(std::string_view bytes, Magic* m);
// True when at least one position is compared.
bool AnyMagicCompared(const Magic& m);

// One row of the built-in codec table.
struct BuiltinCodec {
  uint32_t type;
  const char* name;
  const char* compressor;
  const char* compressorArgs;
  const char* decompressor;
  const char* decompressorArgs;
  const char* magic;  // the compared bytes from position 0, as hex pairs "50 4B"
};
constexpr int kBuiltinCodecCount = 7;
// The table, TYPE 1 to 7 in order.
const BuiltinCodec* BuiltinCodecs();

// A built-in row as a codec with NOTCHANGED 1 and a fresh ID from the codec
// counter. `type` must be 1 to 7.
std::unique_ptr<Codec> MakeBuiltinCodec(uint32_t type);

// The setup page's magic fields: a compared position shows as two upper-case
// hexadecimal digits, another as an empty field.
std::string MagicFieldText(const MagicByte& b);
// Reads one magic field: an empty field (blanks only) leaves the position
// uncompared; any other text is read with ParseHexLenient, its low 8 bits
// being the value, and flags the position.
MagicByte ReadMagicField(std::string_view text);

}  // namespace qv::ftn
