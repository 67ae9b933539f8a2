#pragma once
// The programs' command lines in Portuguese: Qt's parser writes its own words ("Usage:",
// "Options:", "Unknown option") in English around our descriptions.

#include <QString>

class QCommandLineParser;

namespace sdx {

// The parser's help text with Qt's own words in Portuguese.
QString PortugueseHelpText(const QCommandLineParser& parser);

// The parser's error text (after a failed parse()) in Portuguese; a text it does not know
// stays as it is.
QString PortugueseParseError(const QCommandLineParser& parser);

} // namespace sdx
