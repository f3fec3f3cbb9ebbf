/*
 * Splits a command line into words in one left-to-right pass, tracking the word being built and
 * whether one has begun. Separators close a word, while quotes and backslashes add to it. Any
 * unfinished construct makes the whole split return nullopt rather than a partial list. Quotes are
 * removed from the result, so '' or "" comes through as an empty word.
 */
#include "platform/posix/shell_words.h"

namespace platform::posix {

std::optional<std::vector<host::ustring>> split_shell_words(host::ustring_view command_line) {
    std::vector<host::ustring> words;
    host::ustring word;
    bool in_word = false;  // "" is a word of its own, so a word can exist while still empty
    for (std::size_t i = 0; i < command_line.size(); ++i) {
        const char16_t c = command_line[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            // Only a word that has begun is pushed, so a run of blanks such as "a   b" still gives
            // two words.
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        // This is checked before in_word is set, so a continuation between blanks starts no empty
        // word.
        if (c == u'\\' && i + 1 < command_line.size() && command_line[i + 1] == u'\n') {
            ++i;  // line continuation: joins the lines, separates nothing
            continue;
        }
        in_word = true;
        if (c == u'\'') {
            // Single quotes have no escapes: the next quote ends the span, so 'a\b' keeps its
            // backslash.
            const auto end = command_line.find(u'\'', i + 1);
            if (end == host::ustring_view::npos) return std::nullopt;
            word.append(command_line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i >= command_line.size()) return std::nullopt;
                const char16_t q = command_line[i];
                if (q == u'"') break;
                // A backslash before any other character stays literal, so "a\b" gives a\b, as a
                // POSIX shell does.
                if (q == u'\\' && i + 1 < command_line.size()) {
                    const char16_t next = command_line[i + 1];
                    if (next == u'\n') {  // line continuation
                        ++i;
                        continue;
                    }
                    if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                        word.push_back(next);
                        ++i;
                        continue;
                    }
                }
                word.push_back(q);
            }
        } else if (c == u'\\') {
            if (i + 1 >= command_line.size()) return std::nullopt;
            word.push_back(command_line[++i]);
        } else {
            word.push_back(c);
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace platform::posix
