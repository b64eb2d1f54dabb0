#pragma once

namespace tamrivo::neis {

// The browser tasks of the "바로가기" card; run_func runs them on driver().

// "⭐ 즐겨찾기": the side button "favorite".
void neis_favorite();
// "🔔 나의 할 일": the side button "updated", then at once its add button.
void neis_updated();
// "👤 근무상황관리": "개인근무상황관리" under "복무" in the side menu.
void neis_vacation();

}  // namespace tamrivo::neis
