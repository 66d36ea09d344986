// Where the tests, the fuzz target and the benchmarks put their temporary files: one folder
// of their own under the system's temporary folder ($TMPDIR, else /tmp; on Windows the
// temporary path), so parallel runs never meet.
#ifndef TESTS_TEMP_FOLDER_H
#define TESTS_TEMP_FOLDER_H

#include <string>

// The system's temporary folder, without a trailing separator.
std::string systemTempFolder();

// A new, empty folder named <prefix>_<unique> in the system's temporary folder; empty when
// it cannot be made (the reason on stderr).
std::string makeTempFolder(const std::string& prefix);

// The folder and everything in it removed; 1 when it is gone.
int removeTempFolder(const std::string& path);

// A folder from makeTempFolder, removed with what it holds when the object goes.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) : path_(makeTempFolder(prefix)) {}
    ~TempFolder() {
        if (!path_.empty()) {
            removeTempFolder(path_);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // The path of `name` in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

#endif
