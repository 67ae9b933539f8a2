/*
 * Answers each question from one settings object that lives for the whole process and is read anew
 * at each call, so a setting changed by the host shows in the next answer. A kind or person type
 * without an entry gives an empty picture.
 */
#include "framework/HostContext.h"

namespace sdx {

HostContext& CurrentHost() {
    static HostContext host;
    return host;
}

QString FiliProc() { return CurrentHost().branchCode; }
QString NomeFiliProc() { return CurrentHost().branchName; }
bool ModuFili() { return CurrentHost().branchFixed; }
QString WebURL() { return CurrentHost().serverHost; }
int WebPort() { return CurrentHost().serverPort; }
int ServerProgressTimeoutS() { return CurrentHost().serverProgressTimeoutS; }
QString DBPict(int kind) { return CurrentHost().pictures.value(kind); }
QString PictPess(const QString& personType) {
    return CurrentHost().personPictures.value(personType.trimmed().toUpper());
}

int TDBPict::GetTtNiveis() const {
    // Only the part before the first ";" counts, so the "0" of ";0;_" adds no level: "99.99.999"
    // gives 3.
    QString groups = picture_.section(QLatin1Char(';'), 0, 0);
    int levels = 0;
    bool inGroup = false;
    for (QChar c : groups) {
        bool digit = c == QLatin1Char('9') || c == QLatin1Char('0');
        if (digit && !inGroup) ++levels;
        inGroup = digit;
    }
    return levels;
}

TDBPict DBPictObj(int kind) { return TDBPict(DBPict(kind)); }

} // namespace sdx
