#include "text/utf8_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/invariants.h"

namespace quenlow {
namespace {

using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string expected;
};

TEST(DecodeUtf8, WellFormedTextPassesUnchanged) {
  const std::string cases[] = {
      "",
      "plain ASCII, longer than one eight-byte word at a time",
      "\0\x01\x7F"s,
      "\xC2\x80",                             // U+0080
      "\xDF\xBF",                             // U+07FF
      "\xE0\xA0\x80",                         // U+0800
      "\xED\x9F\xBF",                         // U+D7FF, last before the surrogates
      "\xEE\x80\x80",                         // U+E000, first after them
      "\xEF\xBF\xBF",                         // U+FFFF
      "\xF0\x90\x80\x80",                     // U+10000
      "\xF4\x8F\xBF\xBF",                     // U+10FFFF
      "第一章　天黑了\n\n　　正文",           // CJK and U+3000
      "abcdefg\xF0\x9F\x98\x80xyz012345678",  // emoji across a word boundary
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(decode_utf8(text), text);
  }
}

// Each ill-formed sequence gives one U+FFFD per maximal subpart; the examples
// of the Unicode standard first.
TEST(DecodeUtf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
  const DecodeCase cases[] = {
      {"standard: mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + repeat(R, 3) + "b" + R + "c" + R + R + "d"},
      {"standard: non-shortest forms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", repeat(R, 8) + "A"},
      {"standard: surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", repeat(R, 8) + "A"},
      {"standard: above U+10FFFF", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
       repeat(R, 5) + "A" + R + R + "B"},
      {"standard: truncated sequences", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", repeat(R, 4) + "A"},
      {"overlong two bytes", "\xC0\x80", R + R},
      {"overlong C1", "\xC1\xBF", R + R},
      {"overlong three bytes", "\xE0\x80\x80", repeat(R, 3)},
      {"overlong four bytes", "\xF0\x80\x80\x80", repeat(R, 4)},
      {"surrogate", "\xED\xA0\x80", repeat(R, 3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", repeat(R, 4)},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"continuations", "\x80\xBF\x80", repeat(R, 3)},
      {"F5 to FF", "\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", repeat(R, 11)},
      {"truncated four at the end", "\xF0\x9F\x98", R},
      {"truncated four before text",
       "\xF0\x9F\x98"
       "A",
       R + "A"},
      {"truncated three at the end", "x\xE2\x82", "x" + R},
      {"truncated two at the end", "\xC3", R},
      {"lead followed by lead", "\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"truncated then valid", "\xE4\xB8\xE4\xB8\x80", R + "\xE4\xB8\x80"},
      {"error after an ASCII word", "abcdefghij\xFFklmnopqrstuvw",
       "abcdefghij" + R + "klmnopqrstuvw"},
      {"NUL after an error", "\xFF\0"s, R + "\0"s},
      {"three bytes, third not a continuation", "\xE5\xBF\x41", R + "A"},
      {"three bytes, second not a continuation", "\xE5\x41\x80", R + "A" + R},
      {"three bytes, a lead for the third", "\xEF\xBF\xE4\xB8\x80", R + "\xE4\xB8\x80"},
      {"three bytes, cut by the end", "\xE9\x80", R},
      {"last three-byte characters", "\xEE\x80\x80\xEF\xBF\xBF", "\xEE\x80\x80\xEF\xBF\xBF"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_utf8(c.bytes), c.expected) << c.what;
  }
}

// The ASCII run is scanned a word at a time: a stray byte is found at any
// offset within a word, and a valid character there is kept.
TEST(DecodeUtf8, NonAsciiIsSeenAtEveryOffsetOfAnAsciiRun) {
  const std::string ascii(24, 'a');
  for (size_t at = 0; at <= ascii.size(); ++at) {
    const std::string head = ascii.substr(0, at), tail = ascii.substr(at);
    EXPECT_EQ(decode_utf8(head + "\xFF" + tail), head + R + tail) << "at " << at;
    EXPECT_EQ(decode_utf8(head + "é" + tail), head + "é" + tail) << "at " << at;
  }
}

// Runs of three-byte characters are read several characters a step: any
// other sequence, valid or not, is seen at every character of a long run,
// and a step's end in the middle of a character passes nothing over. The
// bytes fed one at a time are the reference: no run is read that way.
TEST(DecodeUtf8, OtherSequencesAreSeenAtEveryPlaceOfAThreeByteRun) {
  const std::string run = repeat("中", 24);
  const std::string others[] = {"a",        "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80",
                                "\xE4\xB8", "\xE4\x41\x80", "\xC3\xA9",     "\xF0\x9F\x98\x80",
                                "\x80",     "\xFF",         "\xEF\xBF\xBD"};
  for (const std::string& other : others) {
    for (size_t at = 0; at <= run.size(); ++at) {
      const std::string bytes = run.substr(0, at) + other + run.substr(at);
      Utf8Decoder decoder;
      std::string expected;
      for (const char c : bytes) decoder.feed(std::string_view(&c, 1), expected);
      decoder.finish(expected);
      EXPECT_EQ(decode_utf8(bytes), expected) << testing::PrintToString(other) << " at " << at;
    }
  }
  EXPECT_EQ(decode_utf8(run), run);
  EXPECT_EQ(decode_utf8(run + "\xE4\xB8"), run + R);
}

// Random bytes, weighted towards lead and continuation bytes: whatever comes in,
// what comes out is well-formed (decoding it again changes nothing) and valid
// characters around the damage survive.
TEST(DecodeUtf8, AnyBytesGiveWellFormedText) {
  std::mt19937 rng(20240607);
  const std::string pieces[] = {"a",
                                "\x80",
                                "\xBF",
                                "\xC2",
                                "\xE0",
                                "\xED",
                                "\xF0",
                                "\xF4",
                                "\xFF",
                                "\xA0",
                                "\x90",
                                "中",
                                "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    for (int n = length(rng); n > 0; --n) bytes += pieces[pick(rng)];
    const std::string text = decode_utf8(bytes);
    ASSERT_EQ(decode_utf8(text), text) << testing::PrintToString(bytes);
    const std::string framed = decode_utf8("<" + bytes + ">");
    ASSERT_EQ(framed, "<" + text + ">") << testing::PrintToString(bytes);
  }
}

// Decoded as it arrives: whatever the pieces the bytes come in, and wherever a
// sequence is cut between them, the text is the same as from the whole.
TEST(Utf8Decoder, PiecesGiveTheSameTextAsTheWhole) {
  std::mt19937 rng(20261216);
  const std::string pieces[] = {
      "a",    "\x80", "\xC2", "\xE0\xA0",         "\xED",    "\xED\xA0", "\xF0\x90",
      "\xF4", "\xFF", "中",   "\xF0\x9F\x98\x80", "\xE4\xB8"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 16);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    for (int n = length(rng); n > 0; --n) bytes += pieces[pick(rng)];
    const std::string whole = decode_utf8(bytes);
    // Every single cut, then random cuts into many small pieces (1 to 3 bytes).
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      Utf8Decoder decoder;
      std::string text;
      decoder.feed(std::string_view(bytes).substr(0, cut), text);
      decoder.feed(std::string_view(bytes).substr(cut), text);
      decoder.finish(text);
      ASSERT_EQ(text, whole) << testing::PrintToString(bytes) << " cut at " << cut;
    }
    Utf8Decoder decoder;
    std::string text;
    std::uniform_int_distribution<size_t> step(1, 3);
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min(step(rng), bytes.size() - at);
      decoder.feed(std::string_view(bytes).substr(at, n), text);
      at += n;
    }
    decoder.finish(text);
    ASSERT_EQ(text, whole) << testing::PrintToString(bytes);
  }
}

TEST(Utf8Decoder, ACutSequenceAtTheEndBecomesOneReplacement) {
  const struct {
    std::vector<std::string> pieces;
    std::string text;
  } cases[] = {
      {{"ab\xE4", "\xB8"}, "ab" + R},
      {{"\xF0", "\x9F", "\x98"}, R},
      {{"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
      {{"\xE4", "", "\xB8", "", "\x80z"}, "\xE4\xB8\x80z"},
      {{"\xE4", "\x41"}, R + "A"},
      {{"\xC3", "\xC3\xA9"}, R + "é"},
  };
  for (const auto& c : cases) {
    Utf8Decoder decoder;
    std::string text;
    for (const std::string& piece : c.pieces) decoder.feed(piece, text);
    decoder.finish(text);
    EXPECT_EQ(text, c.text) << testing::PrintToString(c.pieces);
  }
}

}  // namespace
}  // namespace quenlow
