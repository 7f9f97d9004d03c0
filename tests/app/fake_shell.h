// A desktop shell for the command and window tests: answers the folder
// chooser from a queue and records every prompt, page and folder instead
// of opening them.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_services.h"

namespace varniskii::test {

class FakeShell : public ShellServices {
 public:
  // The next answers of the folder chooser; nothing left means cancel.
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> prompts;
  std::vector<std::string> urls;
  std::vector<std::string> folders;

  std::optional<std::string> choose_folder(const char* prompt) override {
    prompts.emplace_back(prompt);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void open_url(const char* url) override { urls.emplace_back(url); }
  void open_folder(const std::string& path) override {
    folders.push_back(path);
  }
};

}  // namespace varniskii::test
