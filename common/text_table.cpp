/*
 * Holds the two constant bilingual text tables and the process-wide choice between them, and
 * answers lookups against the chosen one. The Kup table is built at compile time as a copy of the
 * utility table with the version row replaced. A compile-time check proves that each row's key
 * equals its position, which the error fallback relies on. SelectTextProgram writes an atomic that
 * TextTable and LookupText read, so the choice can change while lookups run on other threads.
 * LookupText picks the Japanese or English column by language and falls back to the English error
 * row for unknown keys.
 */
#include "common/text_table.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "common/language.h"

namespace vireo {
namespace {

// clang-format off
constexpr std::array<TextRow, kTextRowCount> kUtilityRows = {{
    {0, "Vireo ユーティリティ", "Vireo Utility"},
    {1, "接続", "Connection"},
    {2, "切断", "Disconnection"},
    {3, "表示", "Disp"},
    {4, "終了", "End"},
    {5, "元のサイズに戻す(&R)", "Restore(&R)"},
    {6, "移動(&M)", "Move(&M)"},
    {7, "サイズ変更(&S)", "Resize(&S)"},
    {8, "最小化(&N)", "Minimize(&N)"},
    {9, "最大化(&X)", "Maximize(&X)"},
    {10, "閉じる(&C)", "Close(&C)"},
    {11, "接続先", "Profile Name"},
    {12, "接続先を選択してください", "Please select profile name."},
    {13, "接続情報", "Connect Information"},
    {14, "接続時間：", "Connect Time:"},
    {15, "送受信データ量：", "Sending And Receiving Data:"},
    {16, "ご注意\n  Lumo.NETをご利用の場合は月額945円（税込）が別途かかります\n  （ご利用があった月のみのご請求となります）。\n  料金については最新の総合カタログをご参照ください。\n  Lumo.NET以外の対応プロバイダへ接続を行う場合は、取扱説明書をご覧の上、\n  接続先の設定を行ってください。", "Attention\n  When Lumo.NET is used, it separately takes 945 yen(Including tax) a month.\n  (It will claim it in month used.)\n  Please refer to latest General Catalogue for the charge.\n  Please set the connection destination after seeing the manual\n  when connecting it with the providers other than Lumo.NET."},
    {17, "設定", "Setting"},
    {18, "プロファイル名を選択してください", "Please select profile name."},
    {19, "新規", "New"},
    {20, "編集", "Edit"},
    {21, "削除", "Delete"},
    {22, "プロファイル名：", "Profile Name:"},
    {23, "プロファイル設定", "Profile Setting"},
    {24, "認証", "Authentication"},
    {25, "ダイヤル番号：", "Dial Number:"},
    {26, "ユーザ名：", "User Name:"},
    {27, "パスワード：", "Password:"},
    {28, "デフォルト", "Default"},
    {29, "アドバンス", "Advance"},
    {30, "OK", "OK"},
    {31, "キャンセル", "Cancel"},
    {32, "適用", "Apply"},
    {33, "IP設定", "IP Setting"},
    {34, "IPアドレス：", "IP Address:"},
    {35, "自動設定", "Auto Setting"},
    {36, "手動設定", "Manual Setting"},
    {37, "認証プロトコル設定", "Authentication Protocol Setting"},
    {38, "CHAP", "CHAP"},
    {39, "PAP", "PAP"},
    {40, "DNS設定", "DNS Setting"},
    {41, "優先DNSサーバ：", "Primary DNS Server:"},
    {42, "代替DNSサーバ：", "Secondary DNS Server:"},
    {43, "WINS設定", "WINS Setting"},
    {44, "優先WINSサーバ：", "Primary WINS Server:"},
    {45, "代替WINSサーバ：", "Secondary WINS Server:"},
    {46, "通信履歴", "Connect History"},
    {47, "開始日時", "Start Time"},
    {48, "終了日時", "End Time"},
    {49, "接続時間", "Connect Time"},
    {50, "送信データ量", "Sending Data"},
    {51, "受信データ量", "Receiving Data"},
    {52, "通信集計", "Connect Total"},
    {53, "接続先：", "Profile Name:"},
    {54, "全ての接続先", "All Profile Name"},
    {55, "当月", "This Month"},
    {56, "先月", "Last Month"},
    {57, "先々月", "Month Before Last"},
    {58, "通信履歴集計", "Connect History Total"},
    {59, "集計", "Total"},
    {60, "送信データ量：", "Sending Data:"},
    {61, "受信データ量：", "Receiving Data:"},
    {62, "ツール", "Tool"},
    {63, "言語設定", "Language Setting"},
    {64, "日本語", "日本語"},
    {65, "English", "English"},
    {66, "情報", "Information"},
    {67, "電話番号：", "Dial Number:"},
    {68, "-", "-"},
    {69, "OS起動時にユーティリティ自動起動", "Utility Will Start Automatically With OS Starting"},
    {70, "有効", "ON"},
    {71, "無効", "OFF"},
    {72, "ユーティリティを最小化で起動", "Utility Is Started By Minimization"},
    {73, "LED表示変更", "LED Display ON/OFF"},
    {74, "ON", "ON"},
    {75, "OFF", "OFF"},
    {76, "ヘルプ", "Help"},
    {77, "本製品の情報", "About Vireo"},
    {78, "VireoのFAQサイトへ接続：", "Link To Vireo FAQ:"},
    {79, "バージョン情報：", "Version Information:"},
    {80, "Ver 1.2.9", "Ver 1.2.9"},
    {81, "ケータイアップデート", "Software Update"},
    {82, "ケータイアップデートを開始します", "Start Update"},
    {83, "開始", "Start"},
    {84, "削除してもよろしいですか。", "Do you delete it?"},
    {85, "ケータイアップデートを始める前にパソコンのAC電源を接続してください。\nケータイアップデート中は端末を取り外さないでください。\n開始後は完了するまで中止できません。", "Please connect the AC power supply of PC.\nPlease do not detach the terminal while updating it. \nAfter it begins, it is not possible to discontinue it until completing it. "},
    {86, "エラーが発生しました。", "Error occured."},
    {87, "接続に失敗しました。", "Connected failure."},
    {88, "接続情報取得に失敗しました。", "Connection information acquisition failure."},
    {89, "通信履歴の保存に失敗しました。", "Save history failure."},
    {90, "プロファイル情報取得に失敗しました。", "Profile information acquisition failure."},
    {91, "プロファイルの削除に失敗しました。", "Profile deletion failure."},
    {92, "プロファイルの設定に失敗しました。", "Profile setting failure."},
    {93, "通信履歴が表示できません。", "The communication history cannot be displayed."},
    {94, "設定情報を取得できませんでした。", "The setting information cannot be acquired."},
    {95, "設定情報を設定できませんでした。", "The setting information was not able to be set. "},
    {96, "ソフトウェアアップデート中です。しばらくお待ちください。", "It is updating it. Please wait for a while."},
    {97, "バージョン確認開始", "Version confirmation Start"},
    {98, "バージョン確認完了", "Version confirmation End"},
    {99, "ケータイアップデートが正常に完了しました。", "The update was completed."},
    {100, "ファイルダウンロード開始", "Download Start"},
    {101, "ファイルダウンロード２０％", "Download 20%"},
    {102, "ファイルダウンロード４０％", "Download 40%"},
    {103, "ファイルダウンロード６０％", "Download 60%"},
    {104, "ファイルダウンロード８０％", "Download 80%"},
    {105, "ファイルダウンロード完了", "Download End"},
    {106, "ソフト更新開始", "Software Update Start"},
    {107, "ソフト更新２０％", "Software Update 20%"},
    {108, "ソフト更新４０％", "Software Update 40%"},
    {109, "ソフト更新６０％", "Software Update 60%"},
    {110, "ソフト更新８０％", "Software Update 80%"},
    {111, "ソフト更新完了", "Software Update End"},
    {112, "更新完了通知開始", "Update End Notification Start"},
    {113, "更新完了通知完了", "Update End Notification End"},
    {114, "ケータイアップデートに失敗しました。", "It failed in the update."},
    {115, "ケータイアップデートに失敗しました。(FSTOP)", "It failed in the update.(FSTOP)"},
    {116, "ケータイアップデートに失敗しました。(FSZOV)", "It failed in the update.(FSZOV)"},
    {117, "ケータイアップデートに失敗しました。(FCFHHO)", "It failed in the update.(FCFHHO)"},
    {118, "ケータイアップデートに失敗しました。(FCFTO)", "It failed in the update.(FCFTO)"},
    {119, "ケータイアップデートに失敗しました。(FCSTOP)", "It failed in the update.(FCSTOP)"},
    {120, "ケータイアップデートに失敗しました。(FDLHHO)", "It failed in the update.(FDLHHO)"},
    {121, "ケータイアップデートに失敗しました。(FDLNG)", "It failed in the update.(FDLNG)"},
    {122, "ケータイアップデートに失敗しました。(FDLTO)", "It failed in the update.(FDLTO)"},
    {123, "ケータイアップデートに失敗しました。(FDLSTOP)", "It failed in the update.(FDLSTOP)"},
    {124, "ケータイアップデートに失敗しました。(FUPSTOP)", "It failed in the update.(FUPSTOP)"},
    {125, "ケータイアップデートに失敗しました。(KUPRUNNING)", "It failed in the update.(KUPRUNNING)"},
    {126, "ケータイアップデートに失敗しました。(FCHSTOP)", "It failed in the update.(FCHSTOP)"},
    {127, "電波状態の良いところへ移動してから実行してください。(NOCARRIER)", "Please execute it after it moves to the merit of the incoming signal strength.(NOCARRIER)"},
    {128, "ケータイアップデートの必要はありません。(FNO)", "It is not necessary to update it.(FNO)"},
}};
// clang-format on

constexpr bool KeysAreIndices(const std::array<TextRow, kTextRowCount>& rows) {
  // Evaluated only in a constant expression here, so a renumbered or reordered row makes the
  // static_assert below fail the build.
  for (int i = 0; i < kTextRowCount; ++i) {
    if (rows[i].key != i) return false;
  }
  return true;
}
// LookupText's fallback indexes row 86 directly.
static_assert(KeysAreIndices(kUtilityRows));

// VireoKup differs only in its version text.
constexpr std::array<TextRow, kTextRowCount> MakeKupRows() {
  // Starts as a copy of the utility table, so every row except the version text stays identical
  // without being written twice.
  std::array<TextRow, kTextRowCount> rows = kUtilityRows;
  // Replaced by index, which equals the key as checked above; both language columns carry the same
  // version text.
  rows[80] = {80, "Ver 1.1.1", "Ver 1.1.1"};
  return rows;
}
// Built during constant initialization, so no lookup can ever see a half-built table.
constexpr std::array<TextRow, kTextRowCount> kKupRows = MakeKupRows();

// Starts as Utility, so a program that never calls SelectTextProgram reads the utility table.
std::atomic<TextProgram> g_program{TextProgram::Utility};

}  // namespace

// Relaxed ordering is enough because the atomic guards only its own value; both tables are
// constants that need no publishing.
void SelectTextProgram(TextProgram program) { g_program.store(program, std::memory_order_relaxed); }

// Uses the same relaxed ordering, so the returned value may already be stale if another thread
// selects a program at the same moment.
TextProgram SelectedTextProgram() { return g_program.load(std::memory_order_relaxed); }

// Any value other than Kup selects the utility table. The spans view static arrays, so they stay
// valid for the whole run.
std::span<const TextRow> TextTable(TextProgram program) {
  return program == TextProgram::Kup ? std::span<const TextRow>(kKupRows)
                                     : std::span<const TextRow>(kUtilityRows);
}

// Reads the selection once per call, so one lookup never mixes the two tables even if the
// selection changes meanwhile.
std::span<const TextRow> TextTable() { return TextTable(SelectedTextProgram()); }

std::string LookupText(int key, int language) {
  const std::span<const TextRow> rows = TextTable();
  // Searches linearly by key over the 129 rows; a key below 0 or above 128 is simply not found.
  const auto row =
      std::find_if(rows.begin(), rows.end(), [key](const TextRow& r) { return r.key == key; });
  if (row == rows.end()) {
    // Indexing by kErrorTextKey works only because keys equal positions. The fallback is English
    // in both languages, so key 129 with language 1 still gives row 86's English text.
    return rows[kErrorTextKey].english;
  }
  // The language number goes to IsJapanese; every language it rejects, such as 0, 2 or 7, gets the
  // English column.
  return IsJapanese(language) ? row->japanese : row->english;
}

// Reads the current process-wide language at call time, so a language change affects the next
// lookup without any refresh.
std::string LookupText(int key) { return LookupText(key, Language()); }

}  // namespace vireo
