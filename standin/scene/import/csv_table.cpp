/*
 * Splits CSV text into rows in one forward pass. Each call of next() resumes at at_, while line_
 * counts the newlines passed, those inside quotes included, so that rows and errors name the right
 * line. The reader holds a view, not a copy, so the text must outlive it.
 */
#include "standin/scene/import/csv_table.h"

#include <algorithm>

#include "standin/scene/import/import_source.h"

namespace standin {

CsvReader::CsvReader(std::string_view text, std::string file) : text_(text), file_(std::move(file)) {
    // Starting past the byte order mark keeps it out of the first field and its column.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

// An upper bound on rows: blank lines, comments and newlines inside quotes count too.
std::size_t CsvReader::lines() const { return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1; }

bool CsvReader::next(CsvRow &row) {
    while (at_ < text_.size()) {
        const std::size_t line_start = at_;
        row.line = line_;
        row.fields.clear();
        // Counted in bytes from the row's start, even after a newline inside quotes.
        const auto column = [&](std::size_t pos) { return static_cast<int>(pos - line_start) + 1; };
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        bool end_of_line = false;
        while (!end_of_line) {
            while (at_ < text_.size() && blank(text_[at_])) ++at_;
            CsvField field;
            field.column = column(at_);
            if (at_ < text_.size() && text_[at_] == '"') {
                const std::size_t open = at_++;
                for (;;) {
                    if (at_ >= text_.size())
                        throw ImportError(file_ + ":" + std::to_string(row.line) + ":" + std::to_string(column(open)) +
                                          ": the quote opened here is not closed; close it with \"");
                    const char c = text_[at_++];
                    // A doubled quote stands for one: "a""b" reads as a"b.
                    if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                        field.text += '"';
                        ++at_;
                    } else if (c == '"') {
                        break;
                    } else {
                        if (c == '\n') ++line_;
                        field.text += c;
                    }
                }
                while (at_ < text_.size() && blank(text_[at_])) ++at_;
            } else {
                const std::size_t begin = at_;
                while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n') ++at_;
                std::size_t end = at_;
                while (end > begin && (blank(text_[end - 1]) || text_[end - 1] == '\r')) --end;
                field.text = std::string(text_.substr(begin, end - begin));
            }
            // Needed after a quoted field; an unquoted one has already run up to the newline.
            if (at_ < text_.size() && text_[at_] == '\r') ++at_;
            if (at_ >= text_.size() || text_[at_] == '\n') {
                end_of_line = true;
            } else if (text_[at_] != ',') {
                throw ImportError(file_ + ":" + std::to_string(row.line) + ":" + std::to_string(column(at_)) +
                                  ": text after a quoted field; put the whole field in quotes");
            }
            // Steps over the comma or newline. At the end of the text at_ lands one past the size,
            // which the < tests allow. After a final comma the loop runs again, so "a," gives two
            // fields.
            ++at_;
            row.fields.push_back(std::move(field));
        }
        ++line_;
        // A line of only commas has several fields, so it is returned as a row.
        const bool empty = row.fields.size() == 1 && row.fields[0].text.empty();
        const bool comment = !row.fields.empty() && !row.fields[0].text.empty() && row.fields[0].text[0] == '#';
        if (!empty && !comment) return true;
    }
    return false;
}

}  // namespace standin
