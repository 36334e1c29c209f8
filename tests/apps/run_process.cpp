/*
 * Runs a child program with its standard input, output and error attached to files, waits for it,
 * and hands back the exit code and both outputs. RunProcess reuses the same three file names in
 * one temporary directory, so each run overwrites the files of the last and two runs must not
 * overlap in one process. Paths from WriteTempFile stay usable until the directory is removed at
 * process exit; writing a name again replaces its contents.
 */
#include "tests/apps/run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string ReadAll(int Fd) {
  std::string S;
  char Buf[4096];
  ssize_t N;
  while ((N = read(Fd, Buf, sizeof Buf)) > 0) S.append(Buf, static_cast<size_t>(N));
  return S;
}

// One directory per test process, removed when the process ends.
struct TTempDir {
  std::string Path;
  TTempDir() {
    char Tmpl[] = "/tmp/kest3-test-XXXXXX";
    if (!mkdtemp(Tmpl)) throw std::runtime_error("mkdtemp failed");
    Path = Tmpl;
  }
  ~TTempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
};

const std::string& TempDir() {
  static TTempDir Dir;
  return Dir.Path;
}

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& Argv, const std::string& Input) {
  // Output goes to files, so large outputs cannot block the child.
  std::string OutPath = WriteTempFile("stdout", ""), ErrPath = WriteTempFile("stderr", "");
  std::string InPath = WriteTempFile("stdin", Input);
  pid_t Pid = fork();
  if (Pid < 0) throw std::runtime_error("fork failed");
  if (Pid == 0) {
    int In = open(InPath.c_str(), O_RDONLY), Out = open(OutPath.c_str(), O_WRONLY | O_TRUNC),
        Err = open(ErrPath.c_str(), O_WRONLY | O_TRUNC);
    dup2(In, 0);
    dup2(Out, 1);
    dup2(Err, 2);
    std::vector<char*> Args;
    for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    // No PATH search: Argv must be non-empty and start with the program's path.
    execv(Args[0], Args.data());
    // Reached only when execv fails. _exit skips static destructors, so the child cannot remove
    // the directory its parent still uses.
    _exit(127);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  TProcessResult R;
  R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  int Out = open(OutPath.c_str(), O_RDONLY), Err = open(ErrPath.c_str(), O_RDONLY);
  R.Out = ReadAll(Out);
  R.Err = ReadAll(Err);
  close(Out);
  close(Err);
  return R;
}

std::string WriteTempFile(const std::string& Name, const std::string& Bytes) {
  std::string Path = TempDir() + "/" + Name;
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!F) throw std::runtime_error("cannot write " + Path);
  return Path;
}
