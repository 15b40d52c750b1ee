// The qorpstops program: argument checks, debug logs, header, job pass and closing UEL.
#pragma once

#include <functional>

#include "JobPass.h"
#include "argumentStore.h"

namespace qor {

// Draws the fax cover page of the job's options through the writer; false when no page was
// made. The program hands it in, so that the job pass needs nothing of the page's drawing.
using CoverPageWriter = std::function<bool(const argumentStore&, const WriteFn&)>;

// Runs one job as the printing system starts the filter; returns the exit status.
int qorpstopsMain(int argc, char* argv[], const CoverPageWriter& writeCoverPage);

}  // namespace qor
