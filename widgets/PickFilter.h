#pragma once
// Filtering of pick lists: what the user types is matched, ignoring case and accents, as a
// substring of the texts shown in a row. The folded texts of every row are built once, so a
// keystroke costs one scan of one buffer and no display text at all.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace sdx {

class TDataSet;
class TField;

// Lower case without accents ("Conceição" -> "conceicao"); control characters become blanks.
QString FoldForSearch(QStringView text);

class PickSearchIndex {
public:
    // Takes the display texts of `fields` for every row of `dataSet`, in the data set's
    // order; the data set's cursor is put back afterwards.
    void build(TDataSet& dataSet, const std::vector<TField*>& fields);
    // The same in slices, so that it can run while the dialog waits for input: start, then
    // add rows until it reports the end. The data set must not change in between.
    void start(TDataSet& dataSet, const std::vector<TField*>& fields);
    bool buildSome(std::size_t rows); // true once every row is in
    bool built() const;
    std::size_t rowCount() const { return rowEnds_.size(); }

    // Positions (ascending) of the rows in which some text contains `filter`.
    std::vector<std::uint32_t> match(const QString& filter) const;

private:
    // Rows back to back, each one's texts separated by a unit separator and ended by a line
    // feed, so that no match runs from one text into the next.
    std::u16string text_;
    std::vector<std::uint32_t> rowEnds_; // offset just past each row's line feed
    TDataSet* ds_ = nullptr;
    std::vector<TField*> fields_;
};

} // namespace sdx
