#pragma once

// Every text the program shows to its user; console/lines.h builds the lines from them.

#include <string_view>

namespace quenlow::msg {

inline constexpr std::string_view APP_TITLE = "Quenlow By:Mirsan";

// "quenlow --version".
inline constexpr std::string_view VERSION = "Quenlow {version} ({site})";
// "quenlow --help", one line each, in Chinese and then in English. The guide
// and the manual pages are named where this build has them: installed by the
// .deb, beside quenlow.exe in the zip, or in the clone and its build folder.
inline constexpr std::string_view USAGE = "用法：quenlow [--version | --help]";
inline constexpr std::string_view USAGE_LINK =
    "不带参数运行时，程序会请你输入小说目录链接，格式为 {root}/**_*****/，";
inline constexpr std::string_view USAGE_SAVED = "然后把整本书下载到当前文件夹中的“书名.txt”。";
inline constexpr std::string_view USAGE_VERSION = "--version    显示版本号和适用的网站后退出";
inline constexpr std::string_view USAGE_HELP = "--help, -h   显示本说明后退出";
inline constexpr std::string_view USAGE_OTHERS = "其他参数会被忽略。";
inline constexpr std::string_view USAGE_EXIT =
    "退出状态：0 表示每一章都拿到了正文（--version 和 --help 也是 0），1 表示其他情况；";
inline constexpr std::string_view USAGE_EXIT_SIGNAL =
    "在 Linux 上被信号中止时是 128 加信号的编号（Ctrl+C 是 130）。";
inline constexpr std::string_view USAGE_PROXY_WINDOWS =
    "代理：Windows 上用当前用户的代理设置（设置 → 网络和 Internet → 代理）；";
inline constexpr std::string_view USAGE_PROXY_LINUX =
    "Linux 上用环境变量 https_proxy、all_proxy 和 no_proxy（和 curl 一样）。";
inline constexpr std::string_view USAGE_GUIDE_AT = "详细说明：{guide}。";
inline constexpr std::string_view USAGE_GUIDE_BESIDE =
    "详细说明：使用说明.txt，在 zip 包里，和 quenlow.exe 在一起。";
inline constexpr std::string_view USAGE_MAN_INSTALLED =
    "手册页（Linux）：man quenlow（英文），man -L zh_CN quenlow（中文）。";
inline constexpr std::string_view USAGE_MAN_BUILT =
    "手册页：man -l {manual_en}（英文），man -l {manual_zh}（中文）。";
inline constexpr std::string_view USAGE_EN = "Usage: quenlow [--version | --help]";
inline constexpr std::string_view USAGE_LINK_EN =
    "Without an argument it asks for the address of a book's table of contents,";
inline constexpr std::string_view USAGE_FORM_EN =
    "of the form {root}/**_*****/, and saves the whole book";
inline constexpr std::string_view USAGE_SAVED_EN = "as <title>.txt in the current folder.";
inline constexpr std::string_view USAGE_VERSION_EN =
    "--version    print the version and the site it is built for, and exit";
inline constexpr std::string_view USAGE_HELP_EN = "--help, -h   print this help and exit";
inline constexpr std::string_view USAGE_OTHERS_EN = "Any other argument is ignored.";
inline constexpr std::string_view USAGE_EXIT_EN =
    "Exit status: 0 when every chapter has its text (and for --version, --help),";
inline constexpr std::string_view USAGE_EXIT_SIGNAL_EN =
    "1 otherwise; on Linux 128 plus the signal's number when ended by one (130 for Ctrl-C).";
inline constexpr std::string_view USAGE_PROXY_WINDOWS_EN =
    "Proxy: on Windows the current user's proxy settings (Settings > Network & Internet";
inline constexpr std::string_view USAGE_PROXY_LINUX_EN =
    "> Proxy); on Linux the environment's https_proxy, all_proxy and no_proxy, as curl.";
inline constexpr std::string_view USAGE_GUIDE_AT_EN = "Guide, in Chinese: {guide}.";
inline constexpr std::string_view USAGE_GUIDE_BESIDE_EN =
    "Guide, in Chinese: 使用说明.txt, beside quenlow.exe in the zip.";
inline constexpr std::string_view USAGE_MAN_INSTALLED_EN =
    "Manual page (Linux): man quenlow (English), man -L zh_CN quenlow (Chinese).";
inline constexpr std::string_view USAGE_MAN_BUILT_EN =
    "Manual pages: man -l {manual_en} (English), man -l {manual_zh} (Chinese).";

// Before the banner, when started inside the temporary folder (a program
// double-clicked in Explorer's view of a zip runs there).
inline constexpr std::string_view STARTED_IN_TEMPORARY_FOLDER =
    "注意：程序正在临时文件夹中运行（多半是在压缩包里直接打开的），书会保存在这个临时文件夹里。"
    "请先解压，再运行解压出来的程序。";
inline constexpr std::string_view BANNER =
    "请务必输入格式为{root}/**_*****/的小说目录链接，否则将无法正常解析";
inline constexpr std::string_view LINK_PROMPT = "请输入要下载的小说链接 >> ";
inline constexpr std::string_view LINK_INVALID = "输入的链接不合法，请重新输入！";
inline constexpr std::string_view PARSING = "解析中，请稍后......";
inline constexpr std::string_view PARSED = "\n解析成功！文章标题：{title} 章节数: {count}";
inline constexpr std::string_view PRESS_TO_START = "\n请按任意键开始下载......";
inline constexpr std::string_view DONE = "\n\n下载完成！耗时: {seconds} 秒";
// Before each chapter is fetched, and the window's title after it is written.
inline constexpr std::string_view CHAPTER_PROGRESS = "{number}/{count} {title} {address}";
inline constexpr std::string_view PROGRESS_TITLE = "[{percent}%]{app}";
inline constexpr std::string_view PRESS_TO_EXIT = "请按任意键退出......";
inline constexpr std::string_view REQUEST_FAILED = "请求超时，尝试重新获取中...";

// Once a run, when the site set more cookies than the program keeps.
inline constexpr std::string_view COOKIES_DROPPED =
    "网站设置的 Cookie 太多，已丢弃其中一部分（网站正在使用的 Cookie 已保留）。";

// After REQUEST_FAILED, when the failure is of a new kind.
inline constexpr std::string_view REASON = "原因：{reason}";
inline constexpr std::string_view WHY_CERTIFICATE =
    "网站的证书不被信任、已过期或不属于本站。常见原因：电脑的日期和时间不对；"
    "系统的根证书太旧；杀毒软件或公司网络在检查 HTTPS 连接，而系统不信任它的证书。";
inline constexpr std::string_view WHY_SECURE_CONNECTION =
    "无法与网站建立安全连接（HTTPS）。杀毒软件或公司网络可能在干扰连接。";
inline constexpr std::string_view WHY_HOST_NOT_FOUND = "找不到网站的域名，请检查网络连接。";
inline constexpr std::string_view WHY_REFUSED = "网站拒绝了连接，网站可能暂时关闭了。";
// Below the longest wait the next attempt waits longer; at it, no longer.
inline constexpr std::string_view WHY_TIMED_OUT =
    "网站 {seconds} 秒内没有回应（超时），下次会等更久。";
inline constexpr std::string_view WHY_TIMED_OUT_LONGEST = "网站 {seconds} 秒内没有回应（超时）。";
inline constexpr std::string_view WHY_TOO_SLOW =
    "网页传得太慢：{seconds} 秒内收到的数据不到 {bytes} 字节。";
inline constexpr std::string_view WHY_REDIRECT_TO_HTTP =
    "网站把请求转到了不加密的 http 地址，为了安全没有跟随。";
inline constexpr std::string_view WHY_REDIRECT_TO_OTHER_SITE =
    "网站把请求转到了其他网站，而那里无法访问。";
inline constexpr std::string_view WHY_BAD_RESPONSE = "网站的回应不完整或有误。";
inline constexpr std::string_view WHY_BUSY = "网站繁忙，{seconds} 秒后重试。";
inline constexpr std::string_view WHY_SERVER_ERROR = "网站暂时出错（代码 {status}）。";
inline constexpr std::string_view WHY_PROXY_UNREACHABLE = "无法连接代理服务器。";
inline constexpr std::string_view WHY_PROXY_REFUSED = "代理服务器拒绝了这个请求。";
inline constexpr std::string_view WHY_PROXY_PASSWORD = "代理服务器要求用户名和密码。";
inline constexpr std::string_view WHY_PROXY_CERTIFICATE =
    "代理服务器的证书不被信任，为了安全没有通过它连接。请检查代理设置。";
inline constexpr std::string_view WHY_PROXY_BAD_RESPONSE = "代理服务器的回应不完整或有误。";
inline constexpr std::string_view WHY_PROXY_CANNOT_REACH_SITE =
    "代理服务器无法连接网站：网站可能暂时关闭了，也可能是代理服务器有问题。";
// The site's own wrong answers, which may pass or last.
inline constexpr std::string_view WHY_REDIRECT_LOOP =
    "网站的重定向太多（可能在循环转向），无法打开这个网页。";
inline constexpr std::string_view WHY_REDIRECT_TO_OTHER_SCHEME =
    "网站把请求转到了不是 https 的地址（如 javascript: 或 data:），为了安全没有跟随。";
inline constexpr std::string_view WHY_HEADERS_TOO_LARGE = "网站回应的头部信息太长，无法读取。";
inline constexpr std::string_view WHY_BAD_LOCATION = "网站转向的地址格式有误，无法跟随。";
// Addresses that cannot be sent.
inline constexpr std::string_view WHY_BAD_ADDRESS = "网址格式有误，没有发出请求。";
inline constexpr std::string_view WHY_ADDRESS_TOO_LONG =
    "网址太长（超过 {bytes} 字节），没有发出请求。";
// The same failures when a proxy is set and what curl saw cannot tell whether
// the proxy or the site failed: true of either.
inline constexpr std::string_view WHY_CERTIFICATE_OR_PROXY =
    "网站或代理服务器的证书不被信任、已过期或不属于它。常见原因：电脑的日期和时间不对；"
    "系统的根证书太旧；杀毒软件或公司网络在检查 HTTPS 连接，而系统不信任它的证书；"
    "代理设置有误。";
inline constexpr std::string_view WHY_SECURE_CONNECTION_OR_PROXY =
    "无法通过代理服务器与网站建立安全连接（HTTPS），或者无法与代理服务器本身建立安全连接。"
    "请检查代理设置。";
inline constexpr std::string_view WHY_REFUSED_OR_PROXY =
    "无法连接网站或代理服务器，请检查代理设置；网站也可能暂时关闭了。";
inline constexpr std::string_view WHY_TIMED_OUT_OR_PROXY =
    "网站或代理服务器 {seconds} 秒内没有回应（超时），下次会等更久。";
inline constexpr std::string_view WHY_TIMED_OUT_OR_PROXY_LONGEST =
    "网站或代理服务器 {seconds} 秒内没有回应（超时）。";
inline constexpr std::string_view WHY_BAD_RESPONSE_OR_PROXY =
    "网站或代理服务器的回应不完整或有误。";
// code: the engine's own error number.
inline constexpr std::string_view WHY_OTHER = "网络请求失败（错误代码 {code}）。";

// When the run cannot go on as planned.
inline constexpr std::string_view INPUT_ENDED = "\n输入已结束，未得到小说链接，程序退出。";
inline constexpr std::string_view INDEX_UNREADABLE =
    "目录页中没有找到书名或章节列表，稍后重新获取...";
inline constexpr std::string_view INDEX_UNREADABLE_LAST = "目录页中没有找到书名或章节列表。";
inline constexpr std::string_view INDEX_GAVE_UP = "无法解析目录页，请确认链接是否正确： {address}";
// After the reason of the last of the attempts a wrong answer gets.
inline constexpr std::string_view INDEX_SITE_ANSWER_GAVE_UP =
    "网站对目录页的请求 {attempts} 次都回应有误（原因见上），无法获取目录页： {address}";
// After the reason of an address that cannot be sent.
inline constexpr std::string_view INDEX_NOT_SENT =
    "目录页的网址无法发出请求（原因见上）： {address}";
// mib: MAX_PAGE_TEXT in MiB.
inline constexpr std::string_view INDEX_TOO_LARGE =
    "目录页太大（超过 {mib} MiB），无法读取： {address}";
inline constexpr std::string_view CHAPTER_UNREADABLE =
    "章节页中没有找到正文，稍后重新获取： {title}";
inline constexpr std::string_view CHAPTER_SITE_ANSWER_GAVE_UP =
    "网站对这一章的请求 {attempts} 次都回应有误（原因见上），没有获取到正文： {title}";
inline constexpr std::string_view CHAPTER_NOT_SENT =
    "这一章的网址无法发出请求（原因见上），没有获取到正文： {title}";
inline constexpr std::string_view CHAPTER_TOO_LARGE =
    "章节页太大（超过 {mib} MiB），已跳过： {title}";
inline constexpr std::string_view CHAPTER_NOT_ON_SITE = "章节链接不在本站，已跳过： {title}";
// A page whose text is mostly not UTF-8 (another encoding, such as GBK): read
// as UTF-8 it would be a page of "�".
inline constexpr std::string_view CHAPTER_NOT_UTF8 =
    "章节页不是 UTF-8 编码（可能是 GBK 等其他编码），无法读取正文，已跳过： {title}";
inline constexpr std::string_view INDEX_NOT_UTF8 =
    "目录页不是 UTF-8 编码（可能是 GBK 等其他编码），无法读取： {address}";
inline constexpr std::string_view CHAPTERS_WITHOUT_TEXT =
    "以下章节没有获取到正文，文件中只有标题：";
// One chapter of that list.
inline constexpr std::string_view CHAPTER_WITHOUT_TEXT = "{title} {address}";
// A file the run could not make, write or put in place, and why (reason:
// file_reason).
inline constexpr std::string_view FILE_NOT_CREATED = "无法创建文件 {file}：{reason}";
inline constexpr std::string_view FILE_NOT_WRITTEN = "写入文件失败 {file}：{reason}";
inline constexpr std::string_view FILE_NOT_REPLACED = "无法用 {part} 替换 {book}：{reason}";
inline constexpr std::string_view BOOK_BUSY =
    "同一文件夹中另一个下载正在写入 {book}，本次未做任何改动。";
// After a failure of the partial file; a new book that lacks something never
// takes the old one's place; nor does one from a contents page without chapters.
inline constexpr std::string_view OLD_BOOK_KEPT = "原有的 {book} 未被改动。";
inline constexpr std::string_view INCOMPLETE_OLD_BOOK_KEPT =
    "本次下载不完整，原有的 {book} 未被改动。";
inline constexpr std::string_view NO_CHAPTERS_OLD_BOOK_KEPT =
    "目录页中没有章节，原有的 {book} 未被改动。";
inline constexpr std::string_view CHAPTERS_KEPT_IN = "已下载的章节保留在 {part}";

// Why the book file failed, for the common system errors; others keep the system's text.
inline constexpr std::string_view REASON_NO_SPACE = "磁盘空间不足";
inline constexpr std::string_view REASON_QUOTA = "超出磁盘配额";
inline constexpr std::string_view REASON_PERMISSION = "没有权限";
inline constexpr std::string_view REASON_READ_ONLY = "文件系统是只读的";
inline constexpr std::string_view REASON_NAME_TOO_LONG = "文件名太长";
inline constexpr std::string_view REASON_IS_FOLDER = "这是一个文件夹";
inline constexpr std::string_view REASON_NOT_FOLDER = "路径中有一项不是文件夹";
inline constexpr std::string_view REASON_NOT_FOUND = "找不到文件或文件夹";
inline constexpr std::string_view REASON_IO = "磁盘读写出错";
inline constexpr std::string_view REASON_TOO_MANY_OPEN = "打开的文件太多";
inline constexpr std::string_view REASON_TOO_LARGE = "文件太大";
inline constexpr std::string_view REASON_BUSY = "文件正被占用";
// Never seen in a run: no step follows one that failed.
inline constexpr std::string_view REASON_NOT_OPEN = "文件没有打开";

}  // namespace quenlow::msg
