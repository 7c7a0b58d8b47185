#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "site/chapter_text.h"
#include "site/index_parser.h"
#include "text/utf8_decode.h"

namespace {

// A table-of-contents page as the site writes it: a latest-chapters block,
// then the list with one <dd> per line, TAB-indented, CR LF line breaks.
std::string toc_page(int chapters) {
  std::string page =
      "<html>\r\n<head><title>书名</title></head>\r\n<body>\r\n\t<div id=\"info\"><h1>书名</h1>"
      "</div>\r\n\t<div id=\"newest\"><dl>\r\n";
  for (int i = 0; i < 12; ++i) {
    page += "\t\t<dd><a href=\"/3_3021/" + std::to_string(9000 - i) + ".html\">最新 " +
            std::to_string(i) + "</a></dd>\r\n";
  }
  page += "\t</dl></div>\r\n\t<div id=\"list\">\r\n\t\t<dl>\r\n\t\t<dt>正文</dt>\r\n";
  for (int i = 1; i <= chapters; ++i) {
    page += "\t\t<dd><a href=\"/3_3021/" + std::to_string(1000000 + i) + ".html\">第" +
            std::to_string(i) + "章 山门夜雨</a></dd>\r\n";
  }
  page += "\t\t</dl>\r\n\t</div>\r\n<script>tongji();</script>\r\n</body>\r\n</html>\r\n";
  return page;
}

// A chapter page of about `size` bytes: indented paragraphs between scripts and ads.
std::string chapter_page(size_t size) {
  std::string page =
      "<html><head><script src=\"/js/read.js\"></script></head><body>\r\n"
      "<div id=\"ad_top\"><script>ad_slot(\"top\");</script></div>\r\n<div id=\"content\">";
  const std::string paragraph =
      "&nbsp;&nbsp;&nbsp;&nbsp;天刚亮，山门前的石阶上已落满了松针，少年背着剑，一步一步往上走。"
      "<br />\r\n<br />\r\n";
  while (page.size() < size) page += paragraph;
  page += "</div>\r\n<script>ad_slot(\"bottom\");</script></body></html>\r\n";
  return page;
}

// One pass over the bytes with memchr, stopping at every LF: what any
// line-aware reader has to do at the least.
size_t memchr_lines(const std::string& text) {
  size_t lines = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (const void* hit = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
    ++lines;
    at = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

void BM_ParseIndex5000(benchmark::State& state) {
  const std::string page = toc_page(5000);
  for (auto _ : state) benchmark::DoNotOptimize(quenlow::parse_index(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ParseIndex5000);

void BM_MemchrLines_Toc5000(benchmark::State& state) {
  const std::string page = toc_page(5000);
  for (auto _ : state) benchmark::DoNotOptimize(memchr_lines(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemchrLines_Toc5000);

void BM_MemchrAbsent_Toc5000(benchmark::State& state) {
  const std::string page = toc_page(5000);
  for (auto _ : state) {
    benchmark::ClobberMemory();  // or the compiler hoists the scan out of the loop
    benchmark::DoNotOptimize(std::memchr(page.data(), '\0', page.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemchrAbsent_Toc5000);

void BM_ExtractChapterText30K(benchmark::State& state) {
  const std::string page = chapter_page(30 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(quenlow::extract_chapter_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ExtractChapterText30K);

void BM_MemchrLines_Chapter30K(benchmark::State& state) {
  const std::string page = chapter_page(30 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(memchr_lines(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemchrLines_Chapter30K);

void BM_MemchrAbsent_Chapter30K(benchmark::State& state) {
  const std::string page = chapter_page(30 * 1024);
  for (auto _ : state) {
    benchmark::ClobberMemory();  // or the compiler hoists the scan out of the loop
    benchmark::DoNotOptimize(std::memchr(page.data(), '\0', page.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MemchrAbsent_Chapter30K);

// A chapter page decoded as it arrives from the socket, in curl's 16 KB pieces.
void BM_DecodeUtf8Chapter30K(benchmark::State& state) {
  const std::string page = chapter_page(30 * 1024);
  constexpr size_t PIECE = 16 * 1024;
  for (auto _ : state) {
    quenlow::Utf8Decoder decoder;
    std::string text;
    for (size_t at = 0; at < page.size(); at += PIECE) {
      decoder.feed(std::string_view(page).substr(at, PIECE), text);
    }
    decoder.finish(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DecodeUtf8Chapter30K);

}  // namespace
