// Byte strings as text. Paths and grayware names are bytes: UTF-8 on
// Linux, GBK in databases written on Chinese Windows systems. On Windows
// the program's own paths are UTF-8, and signature files hold them in the
// system's ANSI code page (text_encoding_win32); iconv does the work on
// Linux (text_encoding_posix).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varniskii {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0.
// Requires i < bytes.size(): bytes[i] is read unchecked.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);

// GBK bytes as UTF-8; false when they are not valid GBK.
bool gbk_to_utf8(std::string_view bytes, std::string& utf8);

// The same for many texts in a row: one converter, opened once, where
// opening one for each text would cost more than the conversion.
class GbkDecoder {
 public:
  GbkDecoder();
  ~GbkDecoder();
  GbkDecoder(const GbkDecoder&) = delete;
  GbkDecoder& operator=(const GbkDecoder&) = delete;
  bool to_utf8(std::string_view bytes, std::string& utf8);

 private:
  void* cd_;  // an iconv_t, (void*)-1 when it could not be opened; unused on Windows
};

// GBK (on Windows, the system's ANSI code page) as UTF-8; false when the
// bytes are not valid there.
bool code_page_to_utf8(std::string_view bytes, std::string& utf8);

// UTF-8 as is when valid, else converted from the code page
// (code_page_to_utf8) when valid there; false otherwise.
bool bytes_to_utf8(std::string_view bytes, std::string& utf8);

// How the names of one signature file are read. A GBK name can be valid
// UTF-8 (小说 is D0 A1 CB B5, "С˵"), so a name alone cannot say: the
// reading decides once for the whole file (signature_file.h).
enum class TextEncoding { kUtf8, kCodePage };

// bytes as UTF-8, read in encoding; bytes that are not valid there are
// read in the other one (a line added in another editor). False when
// neither reads them.
bool text_to_utf8(std::string_view bytes, TextEncoding encoding,
                  std::string& utf8);

// The same as a value: the text, or the bytes as they are when neither
// encoding reads them.
std::string utf8_text(std::string_view bytes, TextEncoding encoding);

// A path (UTF-8 on Windows) as a signature file holds it: unchanged on
// Linux; on Windows in the system's ANSI code page, as the ANSI file
// functions gave it, each character the code page lacks written as "?"
// (bytes that are no UTF-8 stay as they are). lossy, if given, says
// whether any character became "?".
std::string path_in_file_encoding(const std::string& path,
                                  bool* lossy = nullptr);
// Whether path_in_file_encoding keeps every character of path: always on
// Linux, where nothing is converted (nor copied, to tell).
bool file_encoding_holds(const std::string& path);

}  // namespace varniskii
