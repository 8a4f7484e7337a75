// A data file goes through the whole core: read, map columns, fit a
// catalogue model, store the line in a project file and read it back.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fit/fit.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/model/fit_records.hpp"
#include "core/text/number_text.hpp"
#include "project/archive_writer.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/project_format.hpp"
#include "project/write_builder.hpp"

namespace pravix {
namespace {

namespace fs = std::filesystem;

// Owns a scratch directory for as long as the object lives: the constructor creates it and the
// destructor removes it with everything inside. The process id in the name keeps test processes
// that run at the same time apart. Two objects in one process would share the same path, and the
// first to go would delete the files of the other.
class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("pravix-it-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(OpenFitSave, DataFileToFittedProjectAndBack) {
    TempDir dir;
    // y = 2x + 1 with a small alternating offset, sigma 0.1, one header row.
    const fs::path data_file = dir.path() / "line.csv";
    {
        // The inner block closes the stream, so all rows are on disk before the loader opens the
        // file.
        std::ofstream out(data_file, std::ios::binary);
        out << "x,y,sy\n";
        for (int i = 0; i < 20; ++i) {
            const double x = i * 0.5;
            // Row 0 is x = 0, y = 0.99 and row 1 is x = 0.5, y = 2.01.
            const double y = 2.0 * x + 1.0 + ((i % 2) != 0 ? 0.01 : -0.01);
            out << num::repr(x) << "," << num::repr(y) << ",0.1\n";
        }
    }

    auto load = dataimport::load_raw_data_table(data_file, false);
    ASSERT_TRUE(load.table.has_value()) << load.message.value_or("");
    auto header = dataimport::find_header_row(*load.table);
    ASSERT_TRUE(header.headrow.has_value()) << header.message.value_or("");
    EXPECT_EQ(*header.headrow, 0);
    // Column and row indexes count from zero. No x error column is named, so line.xweights stays
    // empty below.
    const ColumnMapping mapping{.x_col = 0, .y_col = 1, .yerr_col = 2, .total_cols = 3, .has_header = true};
    auto cols = dataimport::extract_columns(*load.table, mapping, *header.headrow);
    ASSERT_EQ(cols.xdata.size(), 20u);
    ASSERT_EQ(cols.ywdata.size(), 20u);

    // The fit receives the whole vector but writes its outcome into the first element. The
    // reference stays valid only while the vector is not resized.
    std::vector<FitData> lines(2);
    FitData& line = lines[0];
    line.x = cols.xdata;
    line.y = cols.ydata;
    line.yweights = cols.ywdata;
    line.is_ywted = true;
    line.colorder = mapping;

    const auto def = formula::parse_definition(formula::get_func("a*x+b"));
    ASSERT_TRUE(def.has_value());
    const formula::Model model = formula::eval_lambda_src(def->source);
    line.coeffs = def->start_values;

    XYData xy{*line.x, *line.y};
    const std::int64_t n = static_cast<std::int64_t>(xy.rows());
    // Many neighbouring arguments are numbers or bools, so two swapped ones would still compile;
    // check their order against the FitRequest constructor.
    FitRequest request(xy, "a*x+b", model.function(), line.yweights, model.odr_function(), line.xweights,
                       def->params, line.coeffs, def->info, line.bounds, 0, 0, n, FIT_TYPE_LM, false,
                       SIGMA_MODE_RELATIVE, true, false, false, false, "95% Confidence", false, true,
                       line.left_margin, line.right_margin);
    // The constructor runs the fit, so the result and the line's record can be read straight away.
    fit::Fit run(request, lines);
    ASSERT_TRUE(run.result.fitted) << run.result.status_text.value_or("");
    ASSERT_TRUE(line.fitted_flag);
    ASSERT_TRUE(line.fit_record.fitted_parameters.has_value());
    const Array params = *line.fit_record.fitted_parameters;
    ASSERT_EQ(params.size(), 2u);
    // With equal weights the offsets shift the slope by 0.05 / 166.25, about 0.0003, and the
    // intercept by about -0.0014. Both tolerances leave room for that but not for a wrong fit.
    EXPECT_NEAR(params[0], 2.0, 1e-3);
    EXPECT_NEAR(params[1], 1.0, 1e-2);
    ASSERT_TRUE(run.result.report_html.has_value());
    EXPECT_NE(run.result.report_html->find("<b>"), std::string::npos);

    project::ProjectWriteDataset ds;
    ds.fitted_flag = line.fitted_flag;
    // The fit travels in fitlist: function name and parameters are not set by hand here, yet both
    // are checked after loading.
    ds.fitlist = line.fitlist();
    ds.x = line.x;
    ds.y = line.y;
    ds.yweights = line.yweights;
    ds.y_weighted = true;
    project::ProjectWriteArgs args;
    args.fitted = true;
    args.datasets.push_back(ds);
    args.highlim_n = n;
    project::ProjectModel model_out = project::build_project_model_for_write(args);
    const fs::path project_file = dir.path() / "line.pxp";
    project::write_project_file(project_file, model_out);

    // The checks below read only what came back from the file; params serves as the reference for
    // the stored values.
    const project::ProjectModel back = project::load_project_model(project_file);
    EXPECT_EQ(back.primary.fit.function_name, "a*x+b");
    EXPECT_EQ(back.primary.data.data_lines.size(), 20u);
    ASSERT_TRUE(back.primary.fit.fitted_parameters.has_value());
    ASSERT_EQ(back.primary.fit.fitted_parameters->size(), 2u);
    // Shortest round-trip float texts: the stored parameters are exact.
    EXPECT_EQ(back.primary.fit.fitted_parameters->at(0).to_double(), params[0]);
    EXPECT_EQ(back.primary.fit.fitted_parameters->at(1).to_double(), params[1]);
    EXPECT_TRUE(back.primary.fitted_flag);
}

}  // namespace
}  // namespace pravix
