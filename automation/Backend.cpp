#include "automation/Backend.h"

#include "automation/XlsxConverter.h"

namespace sdx::automation {

namespace {

class XlsxBackend final : public Backend {
public:
    explicit XlsxBackend(unsigned maxRows) : maxRows_(maxRows) {}
    void saveWorkbook(const TextImport& source, const QString& fileName) override {
        convertTextToXlsx(source, fileName, maxRows_);
    }
    void quit() override {}

private:
    unsigned maxRows_;
};

} // namespace

BackendFactory xlsxBackendFactory(unsigned maxRows) {
    return [maxRows] { return std::make_unique<XlsxBackend>(maxRows); };
}

} // namespace sdx::automation
