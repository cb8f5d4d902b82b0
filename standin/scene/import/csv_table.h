// A CSV text read row by row: fields separated by commas, a field in double
// quotes may hold commas and doubled quotes (""), spaces around a field are
// not part of it, blank lines and lines starting with # are skipped, and
// lines may end in CR LF. Every row keeps its line and the column where each
// field starts, for errors.
#ifndef STANDIN_SCENE_IMPORT_CSV_TABLE_H
#define STANDIN_SCENE_IMPORT_CSV_TABLE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct CsvField {
    std::string text;
    int column = 0;     // from 1, where the field starts
};

struct CsvRow {
    int line = 0;       // from 1
    std::vector<CsvField> fields;
};

class CsvReader {
public:
    // `file` names the text in errors.
    CsvReader(std::string_view text, std::string file);
    // The next row, or false at the end. Throws ImportError for a quote left open.
    bool next(CsvRow &row);
    // How many lines the text has (the most rows it can give).
    std::size_t lines() const;

private:
    std::string_view text_;
    std::string file_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace standin

#endif
