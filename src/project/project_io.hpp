#pragma once
// Project files: everything the project controller uses to save and open
// projects. Every failure of a load or save is a ProjectError.

#include "project/archive_writer.hpp"  // write_project_file
#include "project/dataset_rows.hpp"    // dataset_data_lines, excluded_data_lines
#include "project/load_payload.hpp"    // load_project_payload, project_model_to_payload
#include "project/project_error.hpp"   // ProjectError, ProjectErrorKind
#include "project/project_format.hpp"  // detect_project_format, load_project_model
#include "project/project_model.hpp"   // the records and constants
#include "project/write_builder.hpp"   // ProjectWriteDataset, build_project_model_for_write
