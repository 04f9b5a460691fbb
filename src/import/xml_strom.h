// Reading an XML part of a workbook as a stream of events over expat, so
// that a part costs what its reader keeps, never a tree of the whole part.
// Bounded against hostile parts: no document type declaration (and so no
// entities of its own), at most XML_TIEFE_MAX nested elements, no piece of
// markup (a start tag with its attributes, a comment) above XML_MARKE_MAX
// bytes. Bytes that are not UTF-8 end the reading at the first such byte,
// after the reader has seen every event before it, so it can say where
// they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace taverdo {

inline constexpr size_t XML_TIEFE_MAX = 64;
inline constexpr size_t XML_MARKE_MAX = 1024 * 1024;

// What a reader does with the events of a part. Element names come
// without their prefix (writers differ in the prefixes they use).
class XmlLeser {
 public:
  virtual ~XmlLeser() = default;
  // An element begins; attribute holds name, value, name, value, ..., null.
  virtual void anfang(std::string_view name, const char** attribute) = 0;
  virtual void ende(std::string_view name) { (void)name; }
  // A piece of the text content of the current element (a text may come
  // in several pieces).
  virtual void text(std::string_view stueck) { (void)stueck; }
  // The part holds bytes that are not UTF-8 here (after every event before
  // them); throws the refusal, or returns for the general message.
  virtual void kein_utf8() {}
};

// The value of the attribute of this local name ("r:id" and "id" alike),
// or empty.
std::string_view xml_attribut(const char** attribute, std::string_view name);

// One part read as a stream: bytes go in by lesen() in pieces of any size,
// ende() after the last. Exceptions of the reader's events come out of
// lesen() and ende(); a part that is no well-formed XML, or beyond the
// bounds, throws ImportFehler with the message that the workbook is damaged.
class XmlStrom {
 public:
  explicit XmlStrom(XmlLeser& leser);
  ~XmlStrom();
  XmlStrom(const XmlStrom&) = delete;
  XmlStrom& operator=(const XmlStrom&) = delete;

  void lesen(const char* daten, size_t n);
  void ende();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The state of a check of UTF-8 over text that comes in pieces.
struct Utf8Pruefung {
  int fehlt = 0;                         // continuation bytes still expected
  unsigned char von = 0x80, bis = 0xBF;  // the range of the next one
};

// The index of the first byte of the piece that cannot be part of UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included), or
// the piece's length; a character cut off at its end continues in the next
// piece.
size_t utf8_pruefen(Utf8Pruefung& z, std::string_view stueck);

}  // namespace taverdo
