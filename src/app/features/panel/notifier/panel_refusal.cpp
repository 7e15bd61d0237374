/*
 * Turns the panel's refusal answers into texts for the user. readPanelRefusal cuts a JSON object
 * out of a failure text and passes it to readRefusalObject, which runs each message through the
 * map it is given. A map built on mapRefusal compares the message with the rows of one table and
 * looks up the text key of the first match, while unmappedRefusal keeps the wording. Row order is
 * therefore part of the behaviour.
 */
#include "features/panel/notifier/panel_refusal.h"

#include "core/localization/text_lookup.h"

#include <array>
#include <nlohmann/json.hpp>

namespace zindle {

namespace {

// A JSON string gives its bare characters without quotes; other values give their JSON form, so 5
// becomes "5".
QString jsonText(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The sign-in's table.
const std::array<RefusalRow, 20> loginRows{{
    {{"email can not be empty"}, {"邮箱不能为空", "郵箱不能為空"}, false, "register.emailEmptyError"},
    {{"email format is incorrect"}, {"邮箱格式不正确", "郵箱格式不正確"}, false, "register.emailEmptyError"},
    {{"email already exists"}, {"邮箱已存在"}, false, "register.emailAlreadyExists"},
    {{"email is not registered"}, {"该邮箱未在系统中注册", "邮箱不存在"}, false, "login.emailNotFound"},
    {{"email suffix is not in the whitelist"}, {"邮箱后缀不在白名单"}, false, "register.emailWhitelistError"},
    {{"password can not be empty"}, {"密码不能为空", "密碼不能為空"}, false, "register.passwordEmptyError"},
    {{"password must be greater than 8"},
     {"密码必须大于", "密碼必須大於"},
     false,
     "register.passwordLengthError"},
    {{"incorrect email or password"},
     {"邮箱或密码不正确", "密码错误", "密码不正确"},
     false,
     "login.invalidPassword"},
    {{"too many password errors"}, {"密码错误次数过多"}, false, "login.invalidPassword"},
    {{"account has been suspended"}, {"账号已被禁用", "账户已被封禁"}, false, "login.accountDisabled"},
    {{"email verification code cannot be empty"},
     {"邮箱验证码不能为空"},
     false,
     "register.verificationCodeEmptyError"},
    {{"incorrect email verification code"},
     {"邮箱验证码不正确", "邮箱验证码有误"},
     false,
     "register.verificationCodeEmptyError"},
    {{"must use the invitation code"}, {"必须使用邀请码"}, false, "register.inviteCodeEmptyError"},
    {{"invalid invitation code"}, {"无效的邀请码"}, false, "register.invalidInviteCode"},
    {{"register frequently"}, {"注册频繁"}, false, "register.errorOccurred"},
    {{"registration has closed"}, {"注册已关闭"}, false, "register.errorOccurred"},
    {{"gmail alias is not supported"}, {"不支持", "别名"}, true, "register.errorOccurred"},
    {{"register failed"}, {"注册失败"}, false, "register.errorOccurred"},
    {{"reset failed"}, {"重置失败"}, false, "forgetPassword.passwordResetError"},
    {{}, {"登录失败"}, false, "login.loginFailed"},
}};

// The registration's table: any Chinese text with "验证码" ends at the verification-code row, so only the
// English "invalid code is incorrect" reaches the row after the invite codes.
const std::array<RefusalRow, 15> registerRows{{
    {{"email can not be empty"}, {"邮箱不能为空", "郵箱不能為空"}, false, "register.emailEmptyError"},
    {{"email format is incorrect"}, {"邮箱格式不正确", "郵箱格式不正確"}, false, "register.emailEmptyError"},
    {{"email already exists"}, {"邮箱已存在"}, false, "register.emailAlreadyExists"},
    {{"email suffix is not in the whitelist"}, {"邮箱后缀不在白名单"}, false, "register.emailWhitelistError"},
    {{"password can not be empty"}, {"密码不能为空", "密碼不能為空"}, false, "register.passwordEmptyError"},
    {{"password must be greater than 8"},
     {"密码必须大于", "密碼必須大於"},
     false,
     "register.passwordLengthError"},
    {{"email verification code cannot be empty"},
     {"邮箱验证码不能为空"},
     false,
     "register.verificationCodeEmptyError"},
    {{"incorrect email verification code"},
     {"邮箱验证码不正确", "邮箱验证码有误", "验证码"},
     false,
     "general.emailVerificationCodeError"},
    {{"must use the invitation code"}, {"必须使用邀请码"}, false, "register.inviteCodeEmptyError"},
    {{"invalid invitation code"}, {"邀请码", "无效"}, true, "register.invalidInviteCode"},
    {{"register frequently"}, {"注册频繁"}, false, "register.errorOccurred"},
    {{"invalid code is incorrect"}, {"验证码无效"}, false, "register.errorOccurred"},
    {{"gmail alias is not supported"}, {"不支持", "别名"}, true, "register.errorOccurred"},
    {{"registration has closed"}, {"注册已关闭"}, false, "register.errorOccurred"},
    {{"register failed"}, {"注册失败"}, false, "register.errorOccurred"},
}};

// The password reset's table, one pattern a row.
const std::array<RefusalRow, 26> resetRows{{
    {{"email can not be empty"}, {}, false, "forgetPassword.emailEmptyError"},
    {{}, {"邮箱不能为空"}, false, "forgetPassword.emailEmptyError"},
    {{}, {"郵箱不能為空"}, false, "forgetPassword.emailEmptyError"},
    {{"email format is incorrect"}, {}, false, "forgetPassword.emailEmptyError"},
    {{}, {"邮箱格式不正确"}, false, "forgetPassword.emailEmptyError"},
    {{}, {"郵箱格式不正確"}, false, "forgetPassword.emailEmptyError"},
    {{"email is not registered"}, {}, false, "forgetPassword.emailNotFound"},
    {{}, {"该邮箱未在系统中注册"}, false, "forgetPassword.emailNotFound"},
    {{}, {"邮箱不存在"}, false, "forgetPassword.emailNotFound"},
    {{"password can not be empty"}, {}, false, "forgetPassword.passwordEmptyError"},
    {{}, {"密码不能为空"}, false, "forgetPassword.passwordEmptyError"},
    {{}, {"密碼不能為空"}, false, "forgetPassword.passwordEmptyError"},
    {{"password must be greater than 8"}, {}, false, "forgetPassword.passwordEmptyError"},
    {{}, {"密码必须大于"}, false, "forgetPassword.passwordEmptyError"},
    {{}, {"密碼必須大於"}, false, "forgetPassword.passwordEmptyError"},
    {{"email verification code cannot be empty"}, {}, false, "forgetPassword.verificationCodeEmptyError"},
    {{}, {"邮箱验证码不能为空"}, false, "forgetPassword.verificationCodeEmptyError"},
    {{"incorrect email verification code"}, {}, false, "general.emailVerificationCodeError"},
    {{}, {"邮箱验证码不正确"}, false, "general.emailVerificationCodeError"},
    {{}, {"邮箱验证码有误"}, false, "general.emailVerificationCodeError"},
    {{}, {"验证码"}, false, "general.emailVerificationCodeError"},
    {{"reset failed, please try again later"}, {}, false, "forgetPassword.passwordResetError"},
    {{}, {"重置失败次数过多"}, false, "forgetPassword.passwordResetError"},
    {{"reset failed"}, {}, false, "forgetPassword.passwordResetError"},
    {{}, {"重置密码失败"}, false, "forgetPassword.passwordResetError"},
    {{}, {"重置失败"}, false, "forgetPassword.passwordResetError"},
}};

} // namespace

// The span points to an array with static storage, so it does not dangle when kept. The general
// "登录失败" row comes last: "登录失败，密码错误" matches the earlier password row and shows
// login.invalidPassword.
RefusalTable loginRefusals()
{
    return loginRows;
}

// The row for an empty verification code must stay before the one with the bare pattern "验证码".
// Otherwise "邮箱验证码不能为空" would show general.emailVerificationCodeError instead of
// register.verificationCodeEmptyError.
RefusalTable registerRefusals()
{
    return registerRows;
}

// Here too the bare "验证码" row must follow the empty-code row. No row covers "email already
// exists", so mapRefusal returns that message unchanged.
RefusalTable resetRefusals()
{
    return resetRows;
}

// lower must be text in lower case, and the English patterns must be written in lower case, or
// they cannot match. Patterns are sought anywhere in the message, and one English hit is enough
// even when allChinese is set.
bool rowMatches(const RefusalRow& row, const QString& text, const QString& lower)
{
    for (const QString& pattern : row.english)
        if (lower.contains(pattern))
            return true;
    // Without this test, a row with allChinese set and no Chinese patterns would match every
    // message, as the loop below would find nothing missing.
    if (row.chinese.isEmpty())
        return false;
    // With the patterns "不支持" and "别名", "不支持 Gmail 别名邮箱" matches but "不支持该操作" does not. Such rows
    // catch wordings with other text between the patterns.
    if (row.allChinese) {
        for (const QString& pattern : row.chinese)
            if (!text.contains(pattern))
                return false;
        return true;
    }
    for (const QString& pattern : row.chinese)
        if (text.contains(pattern))
            return true;
    return false;
}

QString mapRefusal(RefusalTable table, const QString& message)
{
    // Lowered once for the whole table, so "Email already exists" meets the pattern "email already
    // exists".
    const QString lower = message.toLower();
    // The first match wins, so a narrow pattern has to stand before a broader one that shows
    // another text.
    for (const RefusalRow& row : table)
        if (rowMatches(row, message, lower))
            return textByKey(QString::fromLatin1(row.shown));
    // An empty message matches no pattern and comes back empty, which readRefusalObject then
    // leaves out of its lines.
    return message;
}

// Has the signature of RefusalMap, so it can be passed directly where a map is asked for.
QString unmappedRefusal(const QString& message)
{
    return message;
}

std::optional<QString> readRefusalObject(const nlohmann::ordered_json& object,
                                         const std::optional<QString>& fallback, const RefusalMap& map)
{
    // An array or a plain value gives the fallback as it is; the fallback is not passed through
    // map.
    if (!object.is_object())
        return fallback;
    std::optional<QString> result = fallback;
    if (const auto message = object.find("message"); message != object.end())
        result = map(jsonText(*message));
    // Ends before "errors" is read: {"errors":{"email":["x"]}} without a fallback gives none,
    // although it holds a text.
    if (!result)
        return std::nullopt;
    // With unmappedRefusal, {"message":"invalid","errors":{"email":["taken"],"code":["",
    // "wrong"]}} gives "taken" and "wrong" on two lines, and "invalid" is dropped. ordered_json
    // keeps the order of the fields, so the lines follow the panel's order.
    if (const auto errors = object.find("errors"); errors != object.end() && errors->is_object()) {
        QStringList lines;
        for (const auto& [field, items] : errors->items()) {
            if (!items.is_array())
                continue;
            for (const auto& item : items)
                if (QString line = map(jsonText(item)); !line.isEmpty())
                    lines.append(std::move(line));
        }
        // When no line is left, the mapped message or the fallback stays.
        if (!lines.isEmpty())
            result = lines.join(u'\n');
    }
    return result;
}

QString readPanelRefusal(const QString& errorText, const QString& fallback, const RefusalMap& map)
{
    // A cheap test that spares the search and the parsing for failures such as a plain network
    // error text.
    if (!errorText.contains(QStringLiteral("message")))
        return fallback;
    // Takes the widest span: 'HTTP 422: {"message":"x"} end' gives '{"message":"x"}'. Two separate
    // objects in one text are cut out together, fail to parse and lead to the fallback.
    const qsizetype first = errorText.indexOf(u'{');
    const qsizetype last = errorText.lastIndexOf(u'}');
    if (first < 0 || last < 0 || first >= last)
        return fallback;
    // The last argument turns parse exceptions off; bad JSON gives a discarded value, which the
    // next test catches. The + 1 keeps the closing brace.
    const auto object
        = nlohmann::ordered_json::parse(errorText.mid(first, last - first + 1).toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object() || !object.contains("message"))
        return fallback;
    // "message" is known to be present here, so readRefusalObject needs no fallback and returns a
    // value, which value_or unwraps.
    return readRefusalObject(object, std::nullopt, map).value_or(fallback);
}

} // namespace zindle
