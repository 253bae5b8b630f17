// The export benchmark's PDF made by a program of only the export's own code and the libraries it
// draws with: the export as the application runs it, its libraries long loaded, and without the
// application's other libraries to load, as its peer img2pdf has none of ours.
// Run by export_bench: export_pdf_child <screenshot folder> <out.pdf> [<file for the export's seconds>]

#include <chrono>
#include <fstream>
#include <vector>

#include "ExportBenchPages.h"
#include "export/VelraExportPDF.h"

int main(int argc, char** argv) {
    using namespace velra;
    if (argc < 3) return 2;
    // From the pages handed over (as the editor hands them) to the file in place.
    const auto start = std::chrono::steady_clock::now();
    std::vector<VelraEditorExportCanvas> canvases;
    for (int i = 0; i < bench::kPages; ++i) canvases.push_back(bench::exportPageCanvas(argv[1], i));
    VelraPDFWriteOptions options;
    const auto result = writeGroupedPDF(
        argv[2], bench::kPages,
        [&](int i) { return makeExportPDFPage(canvases[std::size_t(i)], options.compressionLevel); },
        [&](int i) { return exportPDFPageCost(canvases[std::size_t(i)]); }, options);
    if (argc >= 4) std::ofstream(argv[3]) << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result == VelraPDFExportResult::written ? 0 : 1;
}
