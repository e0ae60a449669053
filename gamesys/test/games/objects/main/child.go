components { id: "script" component: "/main/child.scriptc" }
