/*
 * Turns a language code into a full set of interface texts. `load` picks one of the built-in
 * tables by the code's position in `language_codes`, and `parse` lays that table over the English
 * texts from `defaults`, so a key the table lacks still shows English. `next_language` goes
 * through `load` again with the following code, while `detect_system_language` gets a code from
 * the environment that can be passed to `load`. The tables and the key list are constants, and
 * each call builds a new `Strings`, so the functions share no mutable state. The order of `tables`
 * and of `language_codes` must agree, because one index serves both.
 */
#include "story_graph/braidline_editor/strings.h"

#include <cstdlib>
#include <unordered_map>

#include "base/unicode.h"
#include "section_format/line_file.h"

namespace braidline_editor::strings {

namespace {

// The built-in tables, one per language in code order: "key text" lines.
constexpr std::array<std::string_view, 8> tables = {
    // en
    "save Save\n"
    "save_as Save as\n"
    "open Open\n"
    "reload Reload\n"
    "new_document New document\n"
    "simulation Simulation\n"
    "search Search\n"
    "layout Auto layout\n"
    "copy Copy\n"
    "paste Paste\n"
    "undo Undo\n"
    "redo Redo\n"
    "autocomplete Autocomplete\n"
    "select_all Select all\n"
    "select_connected Select connected\n"
    "select_aspect Select aspect\n"
    "group Group events\n"
    "ungroup Ungroup events\n"
    "select_group Select group\n"
    "cut Cut\n"
    "quit Quit\n"
    "snapping Snapping\n"
    "zoom_to_fit Zoom to fit\n"
    "edit_field Edit field\n"
    "view_mode View\n"
    "language Language\n"
    "hide_help Hide help\n"
    "show_help Show help\n"
    "field_name Name\n"
    "field_owner Owner\n"
    "field_dialog Dialog\n"
    "view_default Default view\n"
    "view_aspects Aspect view\n"
    "view_events Event view\n"
    "add_variant Add value or group\n"
    "delete Delete selection\n",
    // de
    "save Speichern\n"
    "save_as Speichern unter\n"
    "open Öffnen\n"
    "reload Neu laden\n"
    "new_document Neues Dokument\n"
    "simulation Simulation\n"
    "search Suche\n"
    "layout Auto-Layout\n"
    "copy Kopieren\n"
    "paste Einfügen\n"
    "undo Rückgängig\n"
    "redo Wiederholen\n"
    "autocomplete Autovervollständigen\n"
    "select_all Alles auswählen\n"
    "select_connected Verbundene wählen\n"
    "select_aspect Aspekt wählen\n"
    "group Events gruppieren\n"
    "ungroup Gruppierung aufheben\n"
    "select_group Gruppe wählen\n"
    "cut Ausschneiden\n"
    "quit Beenden\n"
    "snapping Raster\n"
    "zoom_to_fit Einpassen\n"
    "edit_field Eingabefeld\n"
    "view_mode Ansicht\n"
    "language Sprache\n"
    "hide_help Hilfe ausblenden\n"
    "show_help Hilfe anzeigen\n"
    "field_name Name\n"
    "field_owner Besitzer\n"
    "field_dialog Dialog\n"
    "view_default Standardansicht\n"
    "view_aspects Aspektansicht\n"
    "view_events Eventansicht\n"
    "add_variant Wert oder Gruppe hinzufügen\n"
    "delete Auswahl löschen\n",
    // es
    "save Guardar\n"
    "save_as Guardar como\n"
    "open Abrir\n"
    "reload Recargar\n"
    "new_document Nuevo documento\n"
    "simulation Simulación\n"
    "search Buscar\n"
    "layout Diseño automático\n"
    "copy Copiar\n"
    "paste Pegar\n"
    "undo Deshacer\n"
    "redo Rehacer\n"
    "autocomplete Autocompletar\n"
    "select_all Seleccionar todo\n"
    "select_connected Seleccionar conectados\n"
    "select_aspect Seleccionar aspecto\n"
    "group Agrupar eventos\n"
    "ungroup Desagrupar eventos\n"
    "select_group Seleccionar grupo\n"
    "cut Cortar\n"
    "quit Salir\n"
    "snapping Cuadrícula\n"
    "zoom_to_fit Ajustar vista\n"
    "edit_field Campo de edición\n"
    "view_mode Vista\n"
    "language Idioma\n"
    "hide_help Ocultar ayuda\n"
    "show_help Mostrar ayuda\n"
    "field_name Nombre\n"
    "field_owner Propietario\n"
    "field_dialog Diálogo\n"
    "view_default Vista estándar\n"
    "view_aspects Vista de aspectos\n"
    "view_events Vista de eventos\n"
    "add_variant Añadir valor o grupo\n"
    "delete Eliminar selección\n",
    // fr
    "save Enregistrer\n"
    "save_as Enregistrer sous\n"
    "open Ouvrir\n"
    "reload Recharger\n"
    "new_document Nouveau document\n"
    "simulation Simulation\n"
    "search Recherche\n"
    "layout Disposition automatique\n"
    "copy Copier\n"
    "paste Coller\n"
    "undo Annuler\n"
    "redo Rétablir\n"
    "autocomplete Complétion automatique\n"
    "select_all Tout sélectionner\n"
    "select_connected Sélectionner les connectés\n"
    "select_aspect Sélectionner l'aspect\n"
    "group Grouper les événements\n"
    "ungroup Dégrouper les événements\n"
    "select_group Sélectionner le groupe\n"
    "cut Couper\n"
    "quit Quitter\n"
    "snapping Grille\n"
    "zoom_to_fit Ajuster la vue\n"
    "edit_field Champ d'édition\n"
    "view_mode Vue\n"
    "language Langue\n"
    "hide_help Masquer l'aide\n"
    "show_help Afficher l'aide\n"
    "field_name Nom\n"
    "field_owner Propriétaire\n"
    "field_dialog Dialogue\n"
    "view_default Vue standard\n"
    "view_aspects Vue des aspects\n"
    "view_events Vue des événements\n"
    "add_variant Ajouter valeur ou groupe\n"
    "delete Supprimer la sélection\n",
    // ja
    "save 保存\n"
    "save_as 名前を付けて保存\n"
    "open 開く\n"
    "reload 再読み込み\n"
    "new_document 新規ドキュメント\n"
    "simulation シミュレーション\n"
    "search 検索\n"
    "layout 自動レイアウト\n"
    "copy コピー\n"
    "paste 貼り付け\n"
    "undo 元に戻す\n"
    "redo やり直す\n"
    "autocomplete 自動補完\n"
    "select_all すべて選択\n"
    "select_connected 接続を選択\n"
    "select_aspect アスペクトを選択\n"
    "group イベントをグループ化\n"
    "ungroup グループ化を解除\n"
    "select_group グループを選択\n"
    "cut 切り取り\n"
    "quit 終了\n"
    "snapping スナップ\n"
    "zoom_to_fit 全体表示\n"
    "edit_field 編集フィールド\n"
    "view_mode 表示\n"
    "language 言語\n"
    "hide_help ヘルプを隠す\n"
    "show_help ヘルプを表示\n"
    "field_name 名前\n"
    "field_owner 所有者\n"
    "field_dialog ダイアログ\n"
    "view_default 標準表示\n"
    "view_aspects アスペクト表示\n"
    "view_events イベント表示\n"
    "add_variant 値またはグループを追加\n"
    "delete 選択を削除\n",
    // zh
    "save 保存\n"
    "save_as 另存为\n"
    "open 打开\n"
    "reload 重新加载\n"
    "new_document 新建文档\n"
    "simulation 模拟\n"
    "search 搜索\n"
    "layout 自动布局\n"
    "copy 复制\n"
    "paste 粘贴\n"
    "undo 撤销\n"
    "redo 重做\n"
    "autocomplete 自动补全\n"
    "select_all 全选\n"
    "select_connected 选择相连\n"
    "select_aspect 选择方面\n"
    "group 分组事件\n"
    "ungroup 取消分组\n"
    "select_group 选择分组\n"
    "cut 剪切\n"
    "quit 退出\n"
    "snapping 对齐网格\n"
    "zoom_to_fit 缩放至适合\n"
    "edit_field 编辑字段\n"
    "view_mode 视图\n"
    "language 语言\n"
    "hide_help 隐藏帮助\n"
    "show_help 显示帮助\n"
    "field_name 名称\n"
    "field_owner 所有者\n"
    "field_dialog 对话\n"
    "view_default 默认视图\n"
    "view_aspects 方面视图\n"
    "view_events 事件视图\n"
    "add_variant 添加值或组\n"
    "delete 删除所选\n",
    // ko
    "save 저장\n"
    "save_as 다른 이름으로 저장\n"
    "open 열기\n"
    "reload 다시 불러오기\n"
    "new_document 새 문서\n"
    "simulation 시뮬레이션\n"
    "search 검색\n"
    "layout 자동 배치\n"
    "copy 복사\n"
    "paste 붙여넣기\n"
    "undo 실행 취소\n"
    "redo 다시 실행\n"
    "autocomplete 자동 완성\n"
    "select_all 모두 선택\n"
    "select_connected 연결 선택\n"
    "select_aspect 애스펙트 선택\n"
    "group 이벤트 그룹화\n"
    "ungroup 그룹 해제\n"
    "select_group 그룹 선택\n"
    "cut 잘라내기\n"
    "quit 종료\n"
    "snapping 스냅\n"
    "zoom_to_fit 화면에 맞춤\n"
    "edit_field 편집 필드\n"
    "view_mode 보기\n"
    "language 언어\n"
    "hide_help 도움말 숨기기\n"
    "show_help 도움말 표시\n"
    "field_name 이름\n"
    "field_owner 소유자\n"
    "field_dialog 대화\n"
    "view_default 기본 보기\n"
    "view_aspects 애스펙트 보기\n"
    "view_events 이벤트 보기\n"
    "add_variant 값 또는 그룹 추가\n"
    "delete 선택 삭제\n",
    // pt
    "save Salvar\n"
    "save_as Salvar como\n"
    "open Abrir\n"
    "reload Recarregar\n"
    "new_document Novo documento\n"
    "simulation Simulação\n"
    "search Pesquisar\n"
    "layout Layout automático\n"
    "copy Copiar\n"
    "paste Colar\n"
    "undo Desfazer\n"
    "redo Refazer\n"
    "autocomplete Autocompletar\n"
    "select_all Selecionar tudo\n"
    "select_connected Selecionar conectados\n"
    "select_aspect Selecionar aspecto\n"
    "group Agrupar eventos\n"
    "ungroup Desagrupar eventos\n"
    "select_group Selecionar grupo\n"
    "cut Recortar\n"
    "quit Sair\n"
    "snapping Grade\n"
    "zoom_to_fit Ajustar à tela\n"
    "edit_field Campo de edição\n"
    "view_mode Visão\n"
    "language Idioma\n"
    "hide_help Ocultar ajuda\n"
    "show_help Mostrar ajuda\n"
    "field_name Nome\n"
    "field_owner Proprietário\n"
    "field_dialog Diálogo\n"
    "view_default Visão padrão\n"
    "view_aspects Visão de aspectos\n"
    "view_events Visão de eventos\n"
    "add_variant Adicionar valor ou grupo\n"
    "delete Excluir seleção\n",
};

// Ties a table key to the `Strings` member that receives its text, so `parse` can fill the members
// in a loop instead of naming each one.
struct Field {
    std::string_view key;
    // A pointer to member names no object by itself; `parse` applies it to the `Strings` it is
    // building, with `s.*f.member`.
    std::string Strings::*member;
};

// The keys `parse` recognises. A new text needs its member in `Strings`, a row here, an English
// value in `defaults` and a line in every table. Without the row, table lines with that key are
// ignored and the member stays at its default in every language; without a line in one table, only
// that language falls back to English. The order of rows doesn't matter, since each key is looked
// up by name.
constexpr Field fields[] = {
    {"save", &Strings::save},
    {"save_as", &Strings::save_as},
    {"open", &Strings::open},
    {"reload", &Strings::reload},
    {"new_document", &Strings::new_document},
    {"simulation", &Strings::simulation},
    {"search", &Strings::search},
    {"layout", &Strings::layout},
    {"copy", &Strings::copy},
    {"paste", &Strings::paste},
    {"undo", &Strings::undo},
    {"redo", &Strings::redo},
    {"autocomplete", &Strings::autocomplete},
    {"select_all", &Strings::select_all},
    {"select_connected", &Strings::select_connected},
    {"select_aspect", &Strings::select_aspect},
    {"group", &Strings::group},
    {"ungroup", &Strings::ungroup},
    {"select_group", &Strings::select_group},
    {"cut", &Strings::cut},
    {"quit", &Strings::quit},
    {"snapping", &Strings::snapping},
    {"add_variant", &Strings::add_variant},
    {"delete", &Strings::delete_},
    {"zoom_to_fit", &Strings::zoom_to_fit},
    {"edit_field", &Strings::edit_field},
    {"view_mode", &Strings::view_mode},
    {"language", &Strings::language},
    {"hide_help", &Strings::hide_help},
    {"show_help", &Strings::show_help},
    {"field_name", &Strings::field_name},
    {"field_owner", &Strings::field_owner},
    {"field_dialog", &Strings::field_dialog},
    {"view_default", &Strings::view_default},
    {"view_aspects", &Strings::view_aspects},
    {"view_events", &Strings::view_events},
};

} // namespace

// The English texts that `parse` starts from. They repeat the first table word for word, so a
// change to an English text belongs in both places: the table's value wins when English is loaded,
// and the one here shows up where another table has no line for the key. `language_index` is not
// assigned here.
Strings Strings::defaults() {
    Strings s;
    s.save = "Save";
    s.save_as = "Save as";
    s.open = "Open";
    s.reload = "Reload";
    s.new_document = "New document";
    s.simulation = "Simulation";
    s.search = "Search";
    s.layout = "Auto layout";
    s.copy = "Copy";
    s.paste = "Paste";
    s.undo = "Undo";
    s.redo = "Redo";
    s.autocomplete = "Autocomplete";
    s.select_all = "Select all";
    s.select_connected = "Select connected";
    s.select_aspect = "Select aspect";
    s.group = "Group events";
    s.ungroup = "Ungroup events";
    s.select_group = "Select group";
    s.cut = "Cut";
    s.quit = "Quit";
    s.snapping = "Snapping";
    s.add_variant = "Add value or group";
    // The member has a trailing underscore because `delete` is a C++ keyword; the table key is
    // plain `delete`.
    s.delete_ = "Delete selection";
    s.zoom_to_fit = "Zoom to fit";
    s.edit_field = "Edit field";
    s.view_mode = "View";
    s.language = "Language";
    s.hide_help = "Hide help";
    s.show_help = "Show help";
    s.field_name = "Name";
    s.field_owner = "Owner";
    s.field_dialog = "Dialog";
    s.view_default = "Default view";
    s.view_aspects = "Aspect view";
    s.view_events = "Event view";
    return s;
}

// Reads "key text" lines into a map, then copies the recognised ones over the defaults. Input that
// is empty or has no usable line gives plain English. When a key occurs twice, the later line
// wins, because the map entry is overwritten. The result's `language_index` doesn't reflect the
// table, since the text says nothing about its language; `load` sets it afterwards.
Strings Strings::parse(std::string_view table) {
    // The line views below point into this string, so it has to live until the loop is done. The
    // map holds its own copies of keys and texts.
    std::string text = base::to_utf8_lossy(table);
    std::unordered_map<std::string, std::string> entries;
    section_format::detail::for_each_line(text, [&](std::string_view raw) {
        std::string_view line = base::trim(raw);
        // Only the first space separates, so texts may contain spaces: "save_as Save as" gives the
        // key "save_as" and the text "Save as". A line with no space left after trimming, such as
        // a key without a text, is skipped and that member keeps its English value.
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
            entries[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
        return true;
    });
    Strings s = defaults();
    if (entries.empty()) return s;
    // Walking the known fields rather than the parsed entries means that an unknown key in the
    // table has no effect.
    for (const auto& f : fields) {
        if (auto it = entries.find(std::string(f.key)); it != entries.end()) s.*f.member = it->second;
    }
    return s;
}

// Finds the table for `code` by exact comparison, so "de" matches but "de_DE" does not;
// `detect_system_language` already cuts such values down. An unknown or empty code leaves the
// index at 0, which selects the English table, so the call gives usable texts for any input.
Strings Strings::load(std::string_view code) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < language_codes.size(); ++i)
        if (language_codes[i] == code) index = i;
    // The index comes from `language_codes` and is not checked against `tables`, so a new code
    // must get its table at the same position.
    Strings s = parse(tables[index]);
    // Must follow `parse`, which returns a fresh object without this table's position.
    // `next_language` counts on from this value.
    s.language_index = index;
    return s;
}

// Tries the variables in the order listed and returns the first one whose language part is a
// supported code other than the first. If none matches, the result is the first code. The returned
// view refers to `language_codes` and not to the environment's memory, so it doesn't depend on the
// variable staying unchanged.
std::string_view Strings::detect_system_language() {
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        const char* value = std::getenv(name);
        // The null test has to come first: an unset variable yields a null pointer, from which no
        // `string_view` may be built.
        if (!value || !base::is_valid_utf8(value)) continue;
        std::string_view part = value;
        // Cuts off the encoding, then the region: "pt_BR.UTF-8" becomes "pt_BR" and then "pt".
        // When the separator is absent, `find` returns `npos` and `substr` keeps the whole text,
        // so a bare "ko" passes through unchanged.
        part = part.substr(0, part.find('.'));
        part = part.substr(0, part.find('_'));
        // Starts at 1 because the first code is the fallback after the loops. A value naming that
        // language therefore doesn't end the search, and the next variable is still consulted.
        for (std::size_t i = 1; i < language_codes.size(); ++i)
            if (part == language_codes[i]) return language_codes[i];
    }
    return language_codes[0];
}

// Returns the following language's texts and leaves this object as it is; the caller assigns the
// result, as `GraphRenderer::next_language` does. The remainder wraps the last language round to
// the first: with eight codes, index 7 gives 8 % 8 = 0. Going through `load` also sets the new
// `language_index`, so repeated calls step through all the languages.
Strings Strings::next_language() const {
    return load(language_codes[(language_index + 1) % language_codes.size()]);
}

} // namespace braidline_editor::strings
