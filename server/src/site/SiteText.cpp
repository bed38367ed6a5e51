#include "site/SiteText.h"

#include <unordered_map>

namespace fishtap {
namespace {

// English -> Persian, for every text of the site's own.
const std::unordered_map<std::string_view, std::string_view>& Persian() {
    static const std::unordered_map<std::string_view, std::string_view> texts = {
        // The formatter counts bytes, not letters, so it would break the Persian texts word by word.
        // clang-format off
        // Frame and sign-in.
        {"fishtap results", "نتایج fishtap"},
        {" - fishtap results", " - نتایج fishtap"},
        {"Sign out", "خروج"},
        {"Sign in", "ورود"},
        {"Read token", "توکن خواندن"},
        {"That token is not right.", "این توکن درست نیست."},
        {"Too many sign-ins from this address. Try again in a moment.",
         "ورودهای این نشانی بیش از اندازه است. کمی بعد دوباره امتحان کنید."},
        {"Too many sign-ins at once. Try again in a moment.",
         "ورودهای هم‌زمان بیش از اندازه است. کمی بعد دوباره امتحان کنید."},
        {"Language", "زبان"},
        {"Results are off", "سایت نتایج خاموش است"},
        {"This server has no read token, so its results site is off.",
         "این سرور توکن خواندن ندارد، پس سایت نتایج آن خاموش است."},
        {"Something went wrong", "خطایی رخ داد"},
        {"The data could not be read. Try again later.", "داده‌ها خوانده نشد. بعداً دوباره امتحان کنید."},
        {"No such test user", "چنین آزمودنی‌ای نیست"},
        {"There is no test user {}.", "آزمودنی {} وجود ندارد."},
        {"Not found", "پیدا نشد"},
        {"There is no such download.", "چنین فایلی برای دریافت نیست."},
        {"This user has no {} upload.", "این آزمودنی بارگذاری {} ندارد."},
        {"The table could not be read", "جدول خوانده نشد"},
        // What the table reader says of a damaged upload (the arguments are the device's text).
        {"line {}, {}: ", "سطر {}، ستون {}: "},
        {"line {}: ", "سطر {}: "},
        {"an empty field", "فیلدی خالی"},
        {"the header is not that of a trial table: expected {}, found {}",
         "سرسطر، سرسطر جدول کوشش‌ها نیست: باید {} باشد و {} است"},
        {"the header is not that of a motion table: expected {}, found {}",
         "سرسطر، سرسطر جدول حرکت نیست: باید {} باشد و {} است"},
        {"expected {} fields separated by {}, found {}", "باید {} فیلد با جداکنندهٔ {} باشد و {} فیلد هست"},
        {"{} is out of range", "{} بیرون از بازه است"},
        {"{} is not a whole number", "{} عدد صحیح نیست"},
        {"{} is negative", "{} منفی است"},
        {"{} is not a number", "{} عدد نیست"},
        {"{} is not a finite number", "{} عددی متناهی نیست"},
        {"{} is none of {} or empty", "{} هیچ‌یک از {} نیست و خالی هم نیست"},
        {"{} is neither {} nor {}", "{} نه {} است و نه {}"},
        {"{} is below the previous row's {}", "{} از مقدار سطر پیشین، {}، کمتر است"},
        // The users list.
        {"Test users", "آزمودنی‌ها"},
        {"{} user, newest first. Page {} of {}.", "{} آزمودنی، تازه‌ترین در آغاز. صفحهٔ {} از {}."},
        {"{} users, newest first. Page {} of {}.", "{} آزمودنی، تازه‌ترین در آغاز. صفحهٔ {} از {}."},
        {"Study page", "صفحهٔ پژوهش"},
        {"Study tables", "جدول‌های پژوهش"},
        {"every user's main scores side by side, and how they spread",
         "نمره‌های اصلی همهٔ آزمودنی‌ها کنار هم، و پراکندگی آن‌ها"},
        {"every user in one table of each kind", "همهٔ آزمودنی‌ها در یک جدول از هر نوع"},
        {"No test users yet.", "هنوز آزمودنی‌ای نیست."},
        {"Name", "نام"},
        {"User", "شناسه"},
        {"Registered (UTC)", "ثبت‌نام (UTC)"},
        {"Uploads", "بارگذاری‌ها"},
        {"no sign-up", "بدون ثبت‌نام"},
        {"Pages", "صفحه‌ها"},
        {"Newer", "تازه‌تر"},
        {"Older", "قدیمی‌تر"},
        {"Previous page", "صفحهٔ پیش"},
        {"Next page", "صفحهٔ بعد"},
        {"Page {} of {}.", "صفحهٔ {} از {}."},
        // A user's page.
        {"All test users", "همهٔ آزمودنی‌ها"},
        {"Test user {}", "آزمودنی {}"},
        {"User id", "شناسه"},
        {"Sign-up answers", "پاسخ‌های ثبت‌نام"},
        {"unanswered", "بی‌پاسخ"},
        {"No sign-up answers were uploaded.", "پاسخ‌های ثبت‌نام بارگذاری نشده است."},
        {"The trial table could not be read: {}", "جدول کوشش‌ها خوانده نشد: {}"},
        {"The motion table could not be read: {}", "جدول حرکت خوانده نشد: {}"},
        {"The trial table is empty: it was saved before the first trial, so there is nothing to score.",
         "جدول کوشش‌ها خالی است: پیش از نخستین کوشش ذخیره شده، پس چیزی برای نمره دادن نیست."},
        {"The motion table is empty: it was saved before its first window ended.",
         "جدول حرکت خالی است: پیش از پایان نخستین پنجره‌اش ذخیره شده است."},
        {"The trial table ends inside its last row (line {}), as a crash while the device wrote it "
         "leaves it: that row is left out.",
         "جدول کوشش‌ها در میانهٔ آخرین ردیفش (سطر {}) تمام می‌شود، چنان‌که از کار افتادن دستگاه هنگام "
         "نوشتن آن به جا می‌گذارد: آن ردیف کنار گذاشته شده است."},
        {"The motion table ends inside its last row (line {}), as a crash while the device wrote it "
         "leaves it: that row is left out.",
         "جدول حرکت در میانهٔ آخرین ردیفش (سطر {}) تمام می‌شود، چنان‌که از کار افتادن دستگاه هنگام نوشتن "
         "آن به جا می‌گذارد: آن ردیف کنار گذاشته شده است."},
        {"Plots", "نمودارها"},
        {"Reaction time over trials", "زمان واکنش در طول کوشش‌ها"},
        {"Movement over the run", "حرکت در طول اجرا"},
        {"No trial table was uploaded.", "جدول کوشش‌ها بارگذاری نشده است."},
        {"Downloads", "دریافت‌ها"},
        {"Trial table", "جدول کوشش‌ها"},
        {"Motion table", "جدول حرکت"},
        {"Timing audit", "بازبینی زمان‌سنجی"},
        {"Run conditions", "شرایط اجرا"},
        {"Timing and conditions", "زمان‌سنجی و شرایط"},
        {"The timing audit could not be read: {}", "بازبینی زمان‌سنجی خوانده نشد: {}"},
        {"The timing audit does not belong to this trial table: {}", "بازبینی زمان‌سنجی از این جدول کوشش‌ها نیست: {}"},
        {"Hit RT as the trial table gives it (whole frames) and as the presses' own times give it; the error is "
         "the table's less the event-timed one.",
         "زمان واکنش پاسخ‌های درست، آن‌گونه که جدول کوشش‌ها می‌دهد (قاب‌های کامل) و آن‌گونه که زمان خود لمس‌ها "
         "می‌دهد؛ خطا، زمان جدول منهای زمان رویداد است."},
        {"Hits timed", "پاسخ‌های درستِ زمان‌سنجی‌شده"},
        {"Hit RT mean, table", "میانگین زمان واکنش، جدول"},
        {"Hit RT mean, event-timed", "میانگین زمان واکنش، زمان رویداد"},
        {"Error mean", "میانگین خطا"},
        {"Error SD", "انحراف معیار خطا"},
        {"Milliseconds.", "میلی‌ثانیه."},
        {"The run's record could not be read.", "شرح اجرا خوانده نشد."},
        {"Conditions of the run", "شرایط اجرا"},
        {"Program", "برنامه"},
        {"Level asset SHA-256", "چکیدهٔ فایل مرحله‌ها"},
        {"Backend", "بستر اجرا"},
        {"Screen", "صفحه"},
        {"Refresh rate", "نرخ تازه‌سازی"},
        {"Input", "ورودی"},
        {"Audio output latency", "تأخیر خروجی صدا"},
        {"Frames", "قاب‌ها"},
        {"median", "میانه"},
        {"99th percentile", "صدک ۹۹"},
        {"longest", "بلندترین"},
        {"late", "دیرکرد"},
        {"Test began (UTC)", "آغاز آزمون (UTC)"},
        {"Results saved (UTC)", "ذخیرهٔ نتایج (UTC)"},
        {"Settings page", "صفحهٔ تنظیمات"},
        {"Deployment", "پیکربندی استقرار"},
        {"as uploaded", "همان‌گونه که بارگذاری شد"},
        {"Nothing was uploaded for this user.", "برای این آزمودنی چیزی بارگذاری نشده است."},
        {"Printable report", "گزارش چاپی"},
        // The scores.
        {"Scores", "نمره‌ها"},
        {"Scores table", "جدول نمره‌ها"},
        {"Per level in play order, then the run. RT in ms.",
         "برای هر مرحله به ترتیب بازی، سپس کل اجرا. زمان واکنش به میلی‌ثانیه."},
        {"Level", "مرحله"},
        {"Trials", "کوشش‌ها"},
        {"Hits", "پاسخ درست"},
        {"Omissions", "خطای حذف"},
        {"Commissions", "خطای ارتکاب"},
        {"Correct rejections", "خودداری درست"},
        {"Omission %", "٪ حذف"},
        {"Commission %", "٪ ارتکاب"},
        {"Hit RT mean", "میانگین زمان واکنش"},
        {"Hit RT SD", "انحراف معیار زمان واکنش"},
        {"Perseverations", "درجاماندگی"},
        {"Interrupted", "قطع‌شده"},
        {"visual", "دیداری"},
        {"auditory", "شنیداری"},
        {" (training)", " (تمرینی)"},
        {"Run", "کل اجرا"},
        {"Run, without training", "کل اجرا، بدون تمرین"},
        {"Validity", "اعتبار اجرا"},
        {"scorable", "قابل نمره‌گذاری"},
        {"unscorable, no trial to score", "قابل نمره‌گذاری نیست، کوششی برای نمره‌گذاری نیست"},
        {"unscorable, more than 25 % of the trials were interrupted by a phone call",
         "قابل نمره‌گذاری نیست، بیش از ۲۵ درصد کوشش‌ها با تماس تلفنی قطع شد"},
        {"unscorable, more than 50 % of the fish trials were omissions",
         "قابل نمره‌گذاری نیست، بیش از ۵۰ درصد کوشش‌های ماهی بی‌پاسخ ماند"},
        {"Hit RT standard error", "خطای معیار زمان واکنش"},
        {"{} ms", "{} میلی‌ثانیه"},
        {"Variability", "تغییرپذیری"},
        {"{} ms over {} blocks of 20 trials", "{} میلی‌ثانیه در {} بلوک ۲۰ کوششی"},
        {"Hit RT block change", "تغییر زمان واکنش از بلوکی به بلوک دیگر"},
        {"{} ms per block", "{} میلی‌ثانیه در هر بلوک"},
        {"Anticipations", "پیش‌دستی"},
        {"Activity", "فعالیت"},
        {"mean {} g, {} bursts over {} motion window of about a second",
         "میانگین {} g، {} جهش در {} پنجرهٔ حرکتی حدوداً یک‌ثانیه‌ای"},
        {"mean {} g, {} bursts over {} motion windows of about a second",
         "میانگین {} g، {} جهش در {} پنجرهٔ حرکتی حدوداً یک‌ثانیه‌ای"},
        // The plots.
        {"reaction time (s)", "زمان واکنش (ثانیه)"},
        {"trial, in play order", "کوشش، به ترتیب بازی"},
        {"hit", "درست"},
        {"commission", "ارتکاب"},
        {"omission", "حذف"},
        {"interrupted", "قطع‌شده"},
        {"movement (g)", "حرکت (g)"},
        {"motion window (about a second each)", "پنجرهٔ حرکتی (هر یک حدود یک ثانیه)"},
        {"{} trials in {} levels: {} hits, {} commissions, {} omissions, {} interrupted.",
         "{} کوشش در {} مرحله: {} درست، {} ارتکاب، {} حذف، {} قطع‌شده."},
        {"Mean hit reaction time {} ms (run, without training).",
         "میانگین زمان واکنش درست {} میلی‌ثانیه (کل اجرا، بدون تمرین)."},
        {"No hit reaction time.", "زمان واکنش درستی نیست."},
        {"There are too many trials for a mark each: each of the plot's {} columns stands for about {} trials "
         "in play order, with a line from the shortest to the longest reaction time of its hits and of its "
         "commissions, a mark at the median of each, and a mark under the axis where it holds an omission or an "
         "interrupted trial.",
         "کوشش‌ها بیش از آن‌اند که هر یک نشانه‌ای داشته باشد: هر یک از {} ستون نمودار نمایندهٔ حدود {} کوشش به "
         "ترتیب بازی است، با خطی از کوتاه‌ترین تا بلندترین زمان واکنش درست‌ها و ارتکاب‌هایش، نشانه‌ای بر میانهٔ "
         "هر یک، و نشانه‌ای زیر محور هر جا حذف یا کوشش قطع‌شده‌ای در آن باشد."},
        {"{} windows of about a second; mean movement {} g, highest {} g; {} bursts.",
         "{} پنجرهٔ حدوداً یک‌ثانیه‌ای؛ میانگین حرکت {} g، بیشینه {} g؛ {} جهش."},
        {"No motion data.", "دادهٔ حرکتی نیست."},
        // The study page.
        {"Hit RT mean (ms)", "میانگین زمان واکنش (میلی‌ثانیه)"},
        {"Hit RT SD (ms)", "انحراف معیار زمان واکنش (میلی‌ثانیه)"},
        {"{} children with a scored run; the figures are those of the run without training levels. A "
         "column's heading sorts by it.",
         "{} کودک با اجرای نمره‌دار؛ نمره‌ها از کل اجرا بدون مرحله‌های تمرینی است. سرستون هر ستون بر "
         "پایهٔ آن مرتب می‌کند."},
        {"Main scores", "نمره‌های اصلی"},
        {"Main scores of every child. RT in ms.", "نمره‌های اصلی هر کودک. زمان واکنش به میلی‌ثانیه."},
        {"How the scores spread", "پراکندگی نمره‌ها"},
        {"children", "کودکان"},
        {"median", "میانه"},
        {"99th percentile", "صدک ۹۹"},
        {"No child has this score.", "هیچ کودکی این نمره را ندارد."},
        {"{} children; median {}, lowest {}, highest {}.", "{} کودک؛ میانه {}، کمترین {}، بیشترین {}."},
        {"{} child; median {}, lowest {}, highest {}.", "{} کودک؛ میانه {}، کمترین {}، بیشترین {}."},
        {"Omission % over the study", "درصد خطای حذف در پژوهش"},
        {"Commission % over the study", "درصد خطای ارتکاب در پژوهش"},
        {"Hit RT mean over the study", "میانگین زمان واکنش در پژوهش"},
        {"d′ over the study", "d′ در پژوهش"},
        {"omission %", "٪ حذف"},
        {"commission %", "٪ ارتکاب"},
        {"hit RT mean (ms)", "میانگین زمان واکنش (میلی‌ثانیه)"},
        {"d′", "d′"},
        // The report.
        {"Back to the test user", "بازگشت به آزمودنی"},
        {"Report: {}", "گزارش: {}"},
        {"The figures are the raw scores of this one run, computed from its trial table as the results "
         "site describes them. They are not norm-referenced: they are not compared with an age group or "
         "with any norm sample, and they are no diagnosis on their own.",
         "این اعداد نمره‌های خام همین یک اجراست که از جدول کوشش‌های آن، چنان‌که سایت نتایج توضیح می‌دهد، "
         "به دست آمده است. این نمره‌ها هنجاری نیستند: با هیچ گروه سنی یا نمونهٔ هنجاری سنجیده نشده‌اند و "
         "به تنهایی تشخیص به شمار نمی‌آیند."},
        {"The run", "اجرا"},
        {"Levels in play order:", "مرحله‌ها به ترتیب بازی:"},
        {"{} trials", "{} کوشش"},
        {"Scoring: training levels are left out of the run's figures; taps faster than 100 ms are "
         "perseverations and stay out of the reaction times; taps from 100 to 200 ms are counted as "
         "anticipations; blocks are 20 trials; interrupted trials are left out of every figure.",
         "نمره‌دهی: مرحله‌های تمرینی در نمره‌های کل اجرا به حساب نمی‌آیند؛ زدن‌های تندتر از ۱۰۰ "
         "میلی‌ثانیه درجاماندگی‌اند و در زمان‌های واکنش نمی‌آیند؛ زدن‌های ۱۰۰ تا ۲۰۰ میلی‌ثانیه پیش‌دستی "
         "شمرده می‌شوند؛ هر بلوک ۲۰ کوشش است؛ کوشش‌های قطع‌شده در هیچ نمره‌ای نمی‌آیند."},
        // The study tables.
        {"Every stored test user in one table of each kind, comma-separated (UTF-8), with a data "
         "dictionary (JSON) that gives each column's meaning, unit and type. An empty field is a value "
         "that cannot be had, such as an unanswered question.",
         "همهٔ آزمودنی‌های ذخیره‌شده در یک جدول از هر نوع، با ویرگول جداشده (UTF-8)، همراه با فرهنگ "
         "داده‌ها (JSON) که معنا، یکا و نوع هر ستون را می‌گوید. خانهٔ خالی مقداری است که به دست نمی‌آید، "
         "مانند پرسشی بی‌پاسخ."},
        {"data dictionary", "فرهنگ داده‌ها"},
        {"every trial of every child's run, one row a trial", "همهٔ کوشش‌های اجرای هر کودک، هر کوشش یک ردیف"},
        {"the scores of every run: per child the run and each level, for all, visual and auditory trials",
         "نمره‌های هر اجرا: برای هر کودک کل اجرا و هر مرحله، برای همهٔ کوشش‌ها و کوشش‌های دیداری و "
         "شنیداری"},
        {"every motion sample of every child's run", "همهٔ نمونه‌های حرکتی اجرای هر کودک"},
        {"the sign-up answers, one row a child and one column a question",
         "پاسخ‌های ثبت‌نام، هر کودک یک ردیف و هر پرسش یک ستون"},
        {"the dataset folder in the Psych-DS layout, one trial table and one motion table per child and "
         "run",
         "پوشهٔ داده‌ها به چیدمان Psych-DS، یک جدول کوشش و یک جدول حرکت برای هر کودک و اجرا"},
        // clang-format on
    };
    return texts;
}

}  // namespace

const char* LangCode(Lang lang) { return lang == Lang::Fa ? "fa" : "en"; }

std::string LangCookie(Lang lang, bool secure) {
    return fmt::format("fishtap_lang={}; Path=/; Max-Age=31536000; SameSite=Strict{}", LangCode(lang),
                       secure ? "; Secure" : "");
}

std::string Tr(Lang lang, std::string_view english) {
    if (lang == Lang::Fa) {
        const auto& fa = Persian();
        if (auto it = fa.find(english); it != fa.end()) return std::string(it->second);
    }
    return std::string(english);
}

std::string Digits(Lang lang, std::string_view text) {
    if (lang == Lang::En) return std::string(text);
    auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::string out;
    out.reserve(text.size() * 2);
    bool isolated = false;  // inside a negative number set left to right
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isolated && !digit(i) && c != '.') {
            out += "\u2069";  // POP DIRECTIONAL ISOLATE
            isolated = false;
        }
        if (digit(i)) {
            // U+06F0 EXTENDED ARABIC-INDIC DIGIT ZERO onwards: 0xDB 0xB0 + digit.
            out += '\xDB';
            out += static_cast<char>(0xB0 + (c - '0'));
        } else if (c == '.' && i > 0 && digit(i - 1) && digit(i + 1)) {
            out += "\u066B";  // ARABIC DECIMAL SEPARATOR
        } else if (c == '-' && digit(i + 1) && (i == 0 || text[i - 1] == ' ')) {
            // A minus sign, kept on the left of its number in right-to-left text by a left-to-right isolate.
            out += "\u2066\u2212";
            isolated = true;
        } else {
            out += c;
        }
    }
    if (isolated) out += "\u2069";
    return out;
}

}  // namespace fishtap
