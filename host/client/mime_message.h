// MimeMessage: the mail client's MIME message object. One Internet message
// (headers, blank line, body) with the attributes that the client keeps
// beside it. Messages cross every library boundary as these objects, so the
// class is reference counted and answers QueryInterface.
//
// The body is never re-encoded: the source that comes out is the current
// header block followed by the body bytes exactly as they were loaded, so a
// load and a source read keep the body byte for byte (bare CRs, mixed line
// ends and all). The header block is written with the line ends that the
// loaded header block used (CR LF for a new message).
//
// Header text comes in three forms (TextForm):
//  - kAnsi: narrow text in the system's ANSI code page (AnsiCodePage(),
//    normally 1251), the form that the rest of the system works in. Reading
//    decodes RFC 2047 words and raw 8-bit bytes (below), unfolds, trims, and
//    converts; a character that the code page lacks becomes "?".
//  - kUtf8: the same decoded text in UTF-8 (terminal, desktop windows).
//  - kRaw: the bytes exactly as they stand in the message after the colon:
//    one leading blank is dropped on reading and added on writing, the final
//    line end is dropped on reading and added on writing, folding and 8-bit
//    bytes are kept. A header written in kRaw reads back the same bytes, so
//    a header of 8-bit KOI8-R text written raw reads back byte for byte.
// Raw 8-bit header bytes are decoded with the message's own charset (the
// charset parameter of its Content-Type, or of its first part that names
// one); without one, or when the bytes are not valid in it, valid UTF-8 is
// taken as UTF-8 and anything else as the ANSI code page.
//
// Writing in kAnsi or kUtf8: an all-ASCII value is stored as it is; a value
// with other characters is stored as RFC 2047 words in the message's charset
// (address headers encode only their display names). Line ends inside a
// value start new header lines, as the caller wrote them. A value that would
// hold an empty line (ending the header block early) or a NUL is refused.
//
// Content-* headers belong to the message's top MIME part; getting, setting
// and deleting them by name works the same as for any other header.
//
// Names starting with "att:" are attributes, kept beside the message and not
// written into its source: GetHeader, SetHeader and DeleteHeader act on them
// too. Attribute values are narrow text; the file-time attributes hold the
// 64-bit time in decimal.
//
// A message object is used by one thread at a time: GMime objects are never
// shared between threads. g_mime_init() must have been called once (main()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace qv::client {

// Class and interfaces of the message object. IID_IMimeMessageW, the
// Unicode form, is answered by the same object.
extern const GUID CLSID_MimeMessage;  // {FD853CE3-7F86-11D0-8252-00C04FD85AB4}
extern const GUID IID_IMimeMessage;   // {FD853CD5-7F86-11D0-8252-00C04FD85AB4}
extern const GUID IID_IMimeMessageW;  // {F90ADFEF-D01F-11D2-A004-00A0C90C9BB6}

// The attributes the system uses.
inline constexpr char kAttAccountId[] = "att:athena-account-id";
inline constexpr char kAttAccountName[] = "att:athena-account-name";
inline constexpr char kAttSentTime[] = "att:sent-time";          // file time
inline constexpr char kAttReceivedTime[] = "att:received-time";  // file time
inline constexpr char kAttGeneratedFilename[] = "att:generated-filename";

enum class TextForm { kAnsi, kUtf8, kRaw };

enum class AddressRole { kFrom, kTo, kCc, kBcc };

// One address of a role. Members of a group are listed one by one.
struct Address {
  std::string displayName;  // empty when the address has none
  std::string mailbox;      // "user@host"
};

struct HeaderField {
  std::string name;   // as written in the message
  std::string value;  // in the form asked for
};

class MimeMessage : public IUnknown {
 public:
  // A new empty message (no headers, no body), holding one reference.
  static ComPtr<MimeMessage> Create();

  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  // IUnknown: answers IID_IUnknown, IID_IMimeMessage and IID_IMimeMessageW.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // Empties the message: no headers, no body, no attributes.
  virtual HRESULT InitNew();

  // Replaces the message (attributes included) by the Internet message text
  // `text`. Empty text gives an empty message. E_FAIL when the text cannot
  // be read as a message (no header line before the first line end, bare CR
  // line ends): the message is then empty.
  virtual HRESULT Load(std::string_view text);

  // The first header called `name` (any case). S_OK; E_FAIL when there is
  // none or it cannot be converted; E_POINTER for null value.
  virtual HRESULT GetHeader(std::string_view name, std::string* value,
                            TextForm form = TextForm::kAnsi);

  // Sets header `name` to `value`: the first copy takes the new value in its
  // place, the other copies are removed; a missing header is added at the
  // end. S_OK; E_FAIL for a bad name or value (see above).
  virtual HRESULT SetHeader(std::string_view name, std::string_view value,
                            TextForm form = TextForm::kAnsi);

  // Adds one more header `name` at the end, keeping existing copies.
  virtual HRESULT AppendHeader(std::string_view name, std::string_view value,
                               TextForm form = TextForm::kAnsi);

  // Removes every copy of header `name`. S_OK, or S_FALSE when there was none.
  virtual HRESULT DeleteHeader(std::string_view name);

  // Every header in source order, attributes not included.
  virtual HRESULT GetHeaders(std::vector<HeaderField>* out, TextForm form = TextForm::kAnsi);

  // Attributes by name (any case, "att:" prefix included). Get: S_OK, or
  // E_FAIL when unset. Set: E_FAIL when the name does not start with "att:".
  // Delete: S_OK, or S_FALSE when unset.
  virtual HRESULT GetAttribute(std::string_view name, std::string* value);
  virtual HRESULT SetAttribute(std::string_view name, std::string_view value);
  virtual HRESULT DeleteAttribute(std::string_view name);
  // File-time attributes (100 ns units since 1601). Get: E_FAIL when unset or
  // not a number.
  virtual HRESULT GetTimeAttribute(std::string_view name, uint64_t* time);
  virtual HRESULT SetTimeAttribute(std::string_view name, uint64_t time);

  // Rewrites the header block after changes. The source, the size and the
  // parsed structure then reflect every change. S_OK when nothing changed.
  virtual HRESULT Commit();

  // The whole message: header block, blank line, original body bytes.
  // Commits first. A loaded message that was not changed comes out exactly
  // as loaded; a changed message whose text had no blank line gets one.
  virtual HRESULT GetSource(std::string* out);

  // The body bytes exactly as loaded (after the blank line); empty when the
  // message has none.
  virtual HRESULT GetBody(std::string* out);

  // The size of the source in bytes. Commits first.
  virtual HRESULT GetSize(uint64_t* size);

  // The addresses of every header of the role, in order. kRaw is taken as
  // kUtf8. S_OK with an empty list when the role has no header.
  virtual HRESULT GetAddresses(AddressRole role, std::vector<Address>* out,
                               TextForm form = TextForm::kAnsi);

 protected:
  ~MimeMessage() override;

 private:
  MimeMessage();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  RefCounted refs_;
};

}  // namespace qv::client
