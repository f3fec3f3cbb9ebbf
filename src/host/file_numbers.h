#pragma once
// The table behind the file service's numbers: an open file gets the lowest free number
// (>= 1). Shared by all threads (a download writes its file on a worker thread while the GUI
// thread may open others); a file found stays alive until its user lets go, even if it is
// closed meanwhile.

#include <map>
#include <memory>
#include <mutex>

namespace host {

template <typename File>
class file_numbers {
  public:
    std::shared_ptr<File> find(int number) {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(number);
        return it == files_.end() ? nullptr : it->second;
    }
    int add(std::unique_ptr<File> file) {
        std::lock_guard lock(mutex_);
        int number = 1;
        while (files_.count(number)) ++number;
        files_.emplace(number, std::move(file));
        return number;
    }
    bool remove(int number) {
        std::lock_guard lock(mutex_);
        return files_.erase(number) != 0;
    }

  private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<File>> files_;
};

}  // namespace host
