#pragma once

// Every text the program shows to its user.

#include <string_view>

namespace quenlow::msg {

inline constexpr std::string_view APP_TITLE = "Quenlow By:Mirsan";

inline constexpr std::string_view BANNER_BEFORE_ROOT = "请务必输入格式为";
inline constexpr std::string_view BANNER_AFTER_ROOT =
    "/**_*****/的小说目录链接，否则将无法正常解析";
inline constexpr std::string_view LINK_PROMPT = "请输入要下载的小说链接 >> ";
inline constexpr std::string_view LINK_INVALID = "输入的链接不合法，请重新输入！";
inline constexpr std::string_view PARSING = "解析中，请稍后......";
inline constexpr std::string_view PARSED = "解析成功！文章标题：";
inline constexpr std::string_view CHAPTER_COUNT = "章节数:";
inline constexpr std::string_view PRESS_TO_START = "请按任意键开始下载......";
inline constexpr std::string_view DONE = "下载完成！耗时:";
inline constexpr std::string_view SECONDS = "秒";
inline constexpr std::string_view PRESS_TO_EXIT = "请按任意键退出......";
inline constexpr std::string_view REQUEST_FAILED = "请求超时，尝试重新获取中...";

// When the run cannot go on as planned.
inline constexpr std::string_view INPUT_ENDED = "输入已结束，未得到小说链接，程序退出。";
inline constexpr std::string_view INDEX_UNREADABLE =
    "目录页中没有找到书名或章节列表，稍后重新获取...";
inline constexpr std::string_view INDEX_GAVE_UP = "无法解析目录页，请确认链接是否正确：";
inline constexpr std::string_view CHAPTER_UNREADABLE = "章节页中没有找到正文，稍后重新获取：";
inline constexpr std::string_view CHAPTER_NOT_ON_SITE = "章节链接不在本站，已跳过：";
inline constexpr std::string_view CHAPTERS_WITHOUT_TEXT =
    "以下章节没有获取到正文，文件中只有标题：";
inline constexpr std::string_view FILE_NOT_CREATED = "无法创建文件";
inline constexpr std::string_view FILE_NOT_WRITTEN = "写入文件失败";
// "无法用 <partial file> 替换 <book>：<reason>", then where the chapters are.
inline constexpr std::string_view FILE_NOT_REPLACED = "无法用";
inline constexpr std::string_view FILE_NOT_REPLACED_BY = "替换";
inline constexpr std::string_view CHAPTERS_KEPT_IN = "已下载的章节保留在";

}  // namespace quenlow::msg
