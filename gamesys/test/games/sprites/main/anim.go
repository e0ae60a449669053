components {
  id: "sprite"
  component: "/main/frames.spritec"
}
components {
  id: "script"
  component: "/main/main.scriptc"
}
