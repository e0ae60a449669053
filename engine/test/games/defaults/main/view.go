components { id: "camera" component: "/main/view.camerac" }
components { id: "script" component: "/main/view.scriptc" }
