/*
 * Serves each session with an object that holds its own copy of the conversion options and passes
 * a save straight to convertTextToXlsx; it has no other state, so quitting does nothing.
 */
#include "automation/Backend.h"

namespace sdx::automation {

namespace {

class XlsxBackend final : public Backend {
public:
    explicit XlsxBackend(const ConversionOptions& options) : options_(options) {}
    void saveWorkbook(const TextImport& source, const QString& fileName,
                      const ConversionProgress& progress) override {
        convertTextToXlsx(source, fileName, options_, progress);
    }
    void quit() override {}

private:
    ConversionOptions options_;
};

} // namespace

BackendFactory xlsxBackendFactory(ConversionOptions options) {
    return [options] { return std::make_unique<XlsxBackend>(options); };
}

} // namespace sdx::automation
