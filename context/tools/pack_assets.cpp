// Build-time tool: packs every file of the front-end folder into the C++ source of the embedded
// asset table.
//   pack_assets <front-end folder> <output .cpp>
#include <cstdio>

#include <QSaveFile>

#include "context/tools/asset_packing.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_assets <front-end folder> <output .cpp>\n");
        return 2;
    }
    auto assets = quendal::asset_packing::pack_folder(argv[1]);
    if (!assets) {
        std::fprintf(stderr, "pack_assets: %s\n", assets.error().c_str());
        return 1;
    }
    const std::string source = quendal::asset_packing::generated_table_source(*assets);
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(source.data(), static_cast<qint64>(source.size())) < 0 ||
        !out.commit()) {
        std::fprintf(stderr, "pack_assets: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
