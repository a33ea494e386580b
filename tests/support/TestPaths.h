#pragma once
// Where the tests find their read-only inputs; set by CTest's environment.
#include <QString>
#include <QtGlobal>

namespace testpaths {

inline QString sampleDir() { return qEnvironmentVariable("DBX_TESTDATA_DIR"); }
inline QString fixturesDir() { return qEnvironmentVariable("DBX_FIXTURES_DIR"); }

} // namespace testpaths
