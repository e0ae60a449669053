components { id: "script" component: "/main/spawned.scriptc" }
