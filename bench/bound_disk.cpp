// The bound with the disk: libcurl fetches the addresses one after another on
// one handle (one connection), writes every body to a file and takes the file
// to the disk at the end: the work quenlow does, without reading the pages.
//
//   quenlow_bound_disk CA_FILE OUT_FILE URL...
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>

namespace {

size_t write_body(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CA_FILE OUT_FILE URL...\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_CAINFO, argv[1]);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  int status = 0;
  for (int i = 3; i < argc && status == 0; ++i) {
    curl_easy_setopt(handle, CURLOPT_URL, argv[i]);
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
      std::fprintf(stderr, "%s: %s\n", argv[i], curl_easy_strerror(result));
      status = 1;
    }
  }
  curl_easy_cleanup(handle);
  if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) status = 1;
  if (std::fclose(out) != 0) status = 1;
  return status;
}
