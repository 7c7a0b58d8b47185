#pragma once

// Every text the program shows to its user.

#include <string_view>

namespace quenlow::msg {

inline constexpr std::string_view APP_TITLE = "Quenlow By:Mirsan";

inline constexpr std::string_view BANNER_BEFORE_ROOT = "请务必输入格式为";
inline constexpr std::string_view BANNER_AFTER_ROOT = "/**_*****/的小说目录链接，否则将无法正常解析";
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

}  // namespace quenlow::msg
