#pragma once

// How the script host takes a line apart; shared by the commands and `get`.

#include <string>
#include <string_view>

#include "hosts/script/script_runner.h"

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A word of the script inside an error message, cut short when it is long, in single quotes as
// in every message of the program: a word that holds double quotes shows them as they are.
inline std::string Quoted(std::string_view word)
{
    constexpr size_t kShown = 40;
    std::string text = "'";
    text.append(word.substr(0, kShown));
    if (word.size() > kShown) {
        text.append("...");
    }
    text.push_back('\'');
    return text;
}

// The words of one line. Words are separated by blanks (spaces and tabs); the commands that
// take free text take the rest of the line after the one blank behind their last word.
class ScriptRunner::Words {
public:
    explicit Words(std::string_view line) : m_line(line) {}

    // The next word, or an empty view at the end of the line.
    std::string_view Next()
    {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos])) {
            ++m_pos;
        }
        const size_t start = m_pos;
        while (m_pos < m_line.size() && !IsBlank(m_line[m_pos])) {
            ++m_pos;
        }
        return m_line.substr(start, m_pos - start);
    }

    // Everything after the one blank that follows the last word read, as it is; empty when
    // the line ends right after that word.
    std::string_view Rest()
    {
        if (m_pos < m_line.size()) {
            ++m_pos;
        }
        const std::string_view rest = m_line.substr(m_pos);
        m_pos = m_line.size();
        return rest;
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};
