// The tool's messages, each held twice: as the Shift-JIS bytes that captured
// output (a pipe, a file) gets byte for byte, a contract for the programs that
// read it; and as UTF-8 text, for a person at a terminal or console. "%s"
// stands for the image's path.
#ifndef IMGWIDEN_MESSAGES_H
#define IMGWIDEN_MESSAGES_H

struct Message {
  const char* shift_jis;  // escapes, so that neither the source encoding nor the compiler can change them
  const char* utf8;
};

// A message's text, in whatever characters the platform writes it in (a
// Windows console's UTF-16 among them), with `path` in place of its "%s".
template <typename Text>
Text with_path(Text text, const Text& path) {
  using Char = typename Text::value_type;
  const Char slot[] = {Char('%'), Char('s'), Char()};
  const typename Text::size_type at = text.find(slot);
  if (at != Text::npos) text.replace(at, 2, path);
  return text;
}

// The UTF-8 texts are written as text; they need a compiler that keeps them
// UTF-8 (MSVC: /utf-8).
static_assert(sizeof("番") == 4, "string literals must be UTF-8");

// A Shift-JIS string is split where a \x escape would otherwise swallow the
// letter after it.

inline constexpr Message kTitle = {
    " 66\x82\xCC\x83\x8F\x81[\x83v\x83\x8D\x82\xC9\x81" "A35-40\x94\xD4\x83g\x83\x89\x83"
    "b\x83N\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB7\x81" "BVer.1.0\n\n",
    " 66のワープロに、35-40番トラックを追加します。Ver.1.0\n\n"};

// An ideographic space stands before the line feed.
inline constexpr Message kUsage = {
    " \x8Eg\x82\xA2\x95\xFB: imgwiden.exe [66\x82\xCC\x83\x8F\x81[\x83v\x83\x8D\x82\xCC\x83t"
    "\x83@\x83" "C\x83\x8B.d88]\x81@\n",
    " 使い方: imgwiden.exe [66のワープロのファイル.d88]　\n"};

inline constexpr Message kOpenFailed = {
    " '%s' \x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83I\x81[\x83v\x83\x93\x82\xC9\x8E\xB8\x94s\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n",
    " '%s' ファイルのオープンに失敗しました。\n"};

// An ideographic space stands after 153008.
inline constexpr Message kWrongSize = {
    "\x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xAA\x81" "A153008\x81@\x83o\x83"
    "C\x83g\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x81" "A\x8F\x88\x97\x9D\x82\xF0"
    "\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    "ファイルサイズが、153008　バイトではないので、処理を中止しました\n"};

inline constexpr Message kBackedUp = {
    "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83o\x83" "b\x83N\x83" "A\x83" "b\x83v\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81" "B\n",
    "ファイルをバックアップしました。\n"};

// No line feed in captured output; on a terminal or console the prompt gets
// a line of its own.
inline constexpr Message kDone = {
    "35-40\x94\xD4\x83g\x83\x89\x83" "b\x83N\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x81" "B",
    "35-40番トラックを追加しました。"};

inline constexpr Message kWriteFailed = {
    " '%s' \x83t\x83@\x83" "C\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8"
    "\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n",
    " '%s' ファイルの書き込みに失敗しました。\n"};

#endif
