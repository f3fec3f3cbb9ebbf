// Command lines split into program and arguments the way a POSIX shell splits words.

#include <gtest/gtest.h>

#include "platform/posix/shell_words.h"

namespace {

struct split_case {
    const char16_t* line;
    std::vector<host::ustring> words;
};

class shell_words : public ::testing::TestWithParam<split_case> {};

TEST_P(shell_words, splits_like_a_shell) {
    const auto words = platform::posix::split_shell_words(GetParam().line);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    cases, shell_words,
    ::testing::Values(
        split_case{u"", {}}, split_case{u"  \t ", {}},
        split_case{u"/bin/sh -c 'exit 3'", {u"/bin/sh", u"-c", u"exit 3"}},
        split_case{u"  a\tb\nc  ", {u"a", u"b", u"c"}},
        split_case{u"\"a b\" 'c d'", {u"a b", u"c d"}},
        split_case{u"\"\" ''", {u"", u""}},                        // empty words survive
        split_case{u"a\"b c\"d", {u"ab cd"}},                      // quotes join into one word
        split_case{u"a\\ b", {u"a b"}},                            // escaped blank
        split_case{u"'a\\b'", {u"a\\b"}},                          // nothing escapes in '...'
        split_case{u"\"a\\\"b\\\\c\\$d\\x\"", {u"a\"b\\c$d\\x"}},  // only $ ` " \ in "..."
        split_case{u"a \\\nb", {u"a", u"b"}},                      // line continuation
        split_case{u"$HOME * ; | > x", {u"$HOME", u"*", u";", u"|", u">", u"x"}}));  // no shell

TEST(shell_words_open, an_open_quote_or_trailing_backslash_is_rejected) {
    for (const char16_t* line : {u"'abc", u"\"abc", u"abc\\", u"a \"b\\\""})
        EXPECT_FALSE(platform::posix::split_shell_words(line).has_value()) << host::to_utf8(line);
}

}  // namespace
