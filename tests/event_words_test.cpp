// Every event kind has words in every voice: mavpack's printer, and the
// words mvlmap and the Python module share. Each voice words the kinds in a
// switch of its own, so a voice that forgets a kind fails to build; these
// tests hold what a build cannot see: empty words, mavpack's sentences
// copied into the other voice, and a line that names its file twice.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fact_words.hpp"
#include "printer.hpp"

using namespace mavpack;

namespace {

const char* const a_path = "dir/odd name.MVL";

// An event of the row's kind with every field the row says it fills.
event filled(const event_kind_row& row) {
  event e;
  e.kind = row.kind;
  e.level = row.level;
  if (fills(row.fields, event_field::slot)) e.slot = 3;
  if (fills(row.fields, event_field::plane)) e.plane = 1;
  if (fills(row.fields, event_field::check)) e.check = plane_check::past_eof;
  if (fills(row.fields, event_field::call)) e.call = "rename";
  if (fills(row.fields, event_field::path)) e.path = a_path;
  if (fills(row.fields, event_field::to)) e.to = "dir/odd name.bak";
  if (fills(row.fields, event_field::err)) e.err = ENOSPC;
  if (fills(row.fields, event_field::special)) e.special = special_file::fifo;
  if (fills(row.fields, event_field::size)) e.size = 2;
  if (fills(row.fields, event_field::offset)) e.offset = 6408;
  return e;
}

TEST(EventWords, EveryKindHasWordsInEveryVoice) {
  for (const event_kind_row& row : event_kinds) {
    const event e = filled(row);
    EXPECT_FALSE(event_words(e).empty()) << "mavpack has no words for " << row.id;
    EXPECT_FALSE(fact_words::event_words(e).empty()) << "mvlmap and Python have no words for " << row.id;
  }
}

TEST(EventWords, NoSentenceOfMavpacksStandsInTheOtherVoice) {
  for (const event_kind_row& row : event_kinds) {
    // A failed call reads "CALL PATH: reason" everywhere, as the system's tools say it.
    if (row.kind == event_kind::call_failed) continue;
    const event e = filled(row);
    std::string mavpack_words = event_words(e);
    while (!mavpack_words.empty() && mavpack_words.back() == '\n') mavpack_words.pop_back();
    EXPECT_NE(fact_words::event_words(e), mavpack_words) << row.id;
  }
}

TEST(EventWords, WordsBeginWithThePathExactlyForTheKindsThatSaySo) {
  for (const event_kind_row& row : event_kinds) {
    if (!fills(row.fields, event_field::path)) {
      EXPECT_FALSE(fact_words::words_begin_with_path(row.kind)) << row.id << " fills no path";
      continue;
    }
    const std::string words = fact_words::event_words(filled(row));
    EXPECT_EQ(words.rfind(a_path, 0) == 0, fact_words::words_begin_with_path(row.kind)) << row.id << ": " << words;
  }
}

}  // namespace
